#!/usr/bin/env bash
# Builds a /24 in two network namespaces of its own, runs a command in the scanning one, then
# removes all of it. Nothing here touches the machine's own interfaces or any other network.
#
#   in_scan_namespaces.sh LISTENERS LAYOUT COMMAND [ARGS...]
#
# The scanning namespace holds 10.213.77.37 on lan0; a veth pair joins it to the devices'
# namespace, which holds the addresses of LAYOUT on its lan0:
#   test      .10 listens on 80 and 22, .11 on 443, .12 on 445 and 52520; .20 refuses everything;
#             .30 answers ARP but a firewall rule drops every TCP packet to it; .31 answers ARP
#             only (every IP packet to it is dropped); the rest silent. The scanning namespace
#             resolves .10 to printer.scan.test and .11 to a 75-character name by its hosts file.
#             The scanning namespace also holds .38, a second address of its own.
#   live10    .1 to .10 listen on 80; the rest silent.
#   dropping  .10 listens on 80, .11 on 443; .12 to .200 (but .37) answer ARP but drop every TCP
#             packet; the rest silent. Its probes take about 8 s.
#   bench12   12 live addresses: .1 listens on 80 and 22, .2 on 443, .3 on 445, .4 on 52520;
#             .5 to .9 refuse everything; .40, .41, .42 drop every TCP packet; the rest silent.
#   refusing  every address but .37 refuses everything.
#   ipv6      .10 listens on 80; a third namespace holds a device on the same link (a macvlan
#             of the devices' lan0, a hardware address of its own) with IPv6 alone.
#   twolans   two LANs: on lan0 (10.213.77.0/24) .10 listens on 22; a second veth pair, lan1,
#             joins 10.213.78.37/23 of the scanning namespace to 10.213.78.10 (listens on 80)
#             and 10.213.79.20 (refuses everything).
# LISTENERS is the tarvik-scan-listeners program.
set -euo pipefail

listeners=$1
layout=$2
shift 2

scan_ns="tvk-scan-$$"
hosts_ns="tvk-scan-dev-$$"
v6_ns="tvk-scan-v6-$$"
net=10.213.77
listener_pid=""

cleanup() {
    [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null && wait "$listener_pid" 2>/dev/null || true
    ip netns del "$scan_ns" 2>/dev/null || true
    ip netns del "$hosts_ns" 2>/dev/null || true
    ip netns del "$v6_ns" 2>/dev/null || true
    rm -rf "/etc/netns/$scan_ns"
}
trap cleanup EXIT

ip netns add "$scan_ns"
ip netns add "$hosts_ns"
ip -n "$scan_ns" link set lo up
ip -n "$hosts_ns" link set lo up
ip -n "$scan_ns" link add lan0 type veth peer name lan0 netns "$hosts_ns"
ip -n "$scan_ns" addr add "$net.37/24" dev lan0
ip -n "$scan_ns" link set lan0 up
ip -n "$hosts_ns" link set lan0 up

# ip netns exec puts these over /etc: names for the test, and a resolver that cannot leave the
# namespace (nothing listens on its loopback).
mkdir -p "/etc/netns/$scan_ns"
printf '127.0.0.1 localhost\n%s.10 printer.scan.test\n%s.11 %s\n' "$net" "$net" \
    "a-long-name-for-the-eleventh-device-on-this-network-of-namespaces.scan.test" \
    >"/etc/netns/$scan_ns/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"/etc/netns/$scan_ns/resolv.conf"

add() { for i in "$@"; do ip -n "$hosts_ns" addr add "$net.$i/24" dev lan0; done; }
specs=()
case "$layout" in
    test)
        # A second address of the scanning machine: it is this device, not a device of its own.
        ip -n "$scan_ns" addr add "$net.38/24" dev lan0
        add 10 11 12 20 30 31
        specs=("$net.10:80" "$net.10:22" "$net.11:443" "$net.12:445" "$net.12:52520")
        ip netns exec "$hosts_ns" nft -f - <<NFT
table inet tvkscan {
    chain input {
        type filter hook input priority 0; policy accept;
        ip daddr $net.30 meta l4proto tcp drop
        ip daddr $net.31 drop
    }
}
NFT
        ;;
    dropping)
        add $(seq 10 36) $(seq 38 200)
        specs=("$net.10:80" "$net.11:443")
        ip netns exec "$hosts_ns" nft -f - <<NFT
table inet tvkscan {
    chain input {
        type filter hook input priority 0; policy accept;
        ip daddr $net.12-$net.200 meta l4proto tcp drop
    }
}
NFT
        ;;
    bench12)
        add 1 2 3 4 5 6 7 8 9 40 41 42
        specs=("$net.1:80" "$net.1:22" "$net.2:443" "$net.3:445" "$net.4:52520")
        ip netns exec "$hosts_ns" nft -f - <<NFT
table inet tvkscan {
    chain input {
        type filter hook input priority 0; policy accept;
        ip daddr { $net.40, $net.41, $net.42 } meta l4proto tcp drop
    }
}
NFT
        ;;
    live10)
        add $(seq 1 10)
        for i in $(seq 1 10); do specs+=("$net.$i:80"); done
        ;;
    refusing)
        add $(seq 1 36) $(seq 38 254)
        ;;
    ipv6)
        add 10
        specs=("$net.10:80")
        ip netns add "$v6_ns"
        ip -n "$hosts_ns" link add v6dev link lan0 type macvlan mode bridge
        ip -n "$hosts_ns" link set v6dev netns "$v6_ns"
        ip netns exec "$v6_ns" sysctl -qw net.ipv6.conf.v6dev.accept_dad=0
        ip -n "$v6_ns" link set lo up
        ip -n "$v6_ns" link set v6dev up
        # Duplicate address detection holds every new link-local address for about a second.
        sleep 2
        ;;
    twolans)
        add 10
        ip -n "$scan_ns" link add lan1 type veth peer name lan1 netns "$hosts_ns"
        ip -n "$scan_ns" addr add 10.213.78.37/23 dev lan1
        ip -n "$scan_ns" link set lan1 up
        ip -n "$hosts_ns" addr add 10.213.78.10/23 dev lan1
        ip -n "$hosts_ns" addr add 10.213.79.20/23 dev lan1
        ip -n "$hosts_ns" link set lan1 up
        specs=("$net.10:22" "10.213.78.10:80")
        ;;
    *)
        echo "unknown layout $layout" >&2
        exit 2
        ;;
esac

if [ ${#specs[@]} -gt 0 ]; then
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    ip netns exec "$hosts_ns" "$listeners" "${specs[@]}" >"$fifo" &
    listener_pid=$!
    read -r -t 10 ready <"$fifo"
    rm -f "$fifo"
    [ "$ready" = ready ]
fi
# Let duplicate address detection and the links settle.
sleep 0.5

TVK_SCAN_V6_NS="$v6_ns" TVK_SCAN_HOSTS_NS="$hosts_ns" ip netns exec "$scan_ns" "$@"
