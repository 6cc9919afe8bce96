#!/usr/bin/env bash
# Joins two network namespaces of its own by a veth pair, runs a command in the probing one, then
# removes all of it. Nothing here touches the machine's own interfaces or any other network: the
# probing namespace has no route but its /24.
#
#   in_ping_namespaces.sh LISTENERS COMMAND [ARGS...]
#
# The probing namespace holds 10.213.78.1 on lan0; the far one 10.213.78.2, where port 8080
# listens (LISTENERS, the tarvik-scan-listeners program), every other port refuses, and a firewall
# rule drops every TCP packet to port 9 (the SYN never gets an answer). The far namespace also
# holds 10.213.78.3, which drops ICMP echo requests, and 10.213.78.4, which answers them with
# "host unreachable".
# The command sees TVK_PING_NAMESPACE=1.
set -euo pipefail

listeners=$1
shift

probe_ns="tvk-ping-$$"
far_ns="tvk-ping-far-$$"
net=10.213.78
listener_pid=""

cleanup() {
    [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null && wait "$listener_pid" 2>/dev/null || true
    ip netns del "$probe_ns" 2>/dev/null || true
    ip netns del "$far_ns" 2>/dev/null || true
}
trap cleanup EXIT

ip netns add "$probe_ns"
ip netns add "$far_ns"
ip -n "$probe_ns" link set lo up
ip -n "$far_ns" link set lo up
ip -n "$probe_ns" link add lan0 type veth peer name lan0 netns "$far_ns"
ip -n "$probe_ns" addr add "$net.1/24" dev lan0
ip -n "$far_ns" addr add "$net.2/24" dev lan0
ip -n "$far_ns" addr add "$net.3/24" dev lan0
ip -n "$far_ns" addr add "$net.4/24" dev lan0
ip -n "$probe_ns" link set lan0 up
ip -n "$far_ns" link set lan0 up

ip netns exec "$far_ns" nft -f - <<NFT
table inet tvkping {
    chain input {
        type filter hook input priority 0; policy accept;
        ip daddr $net.2 tcp dport 9 drop
        ip daddr $net.3 icmp type echo-request drop
        ip daddr $net.4 icmp type echo-request reject with icmp type host-unreachable
    }
}
NFT

fifo=$(mktemp -u)
mkfifo "$fifo"
ip netns exec "$far_ns" "$listeners" "$net.2:8080" >"$fifo" &
listener_pid=$!
read -r -t 10 ready <"$fifo"
rm -f "$fifo"
[ "$ready" = ready ]
# Let duplicate address detection and the link settle.
sleep 0.5

TVK_PING_NAMESPACE=1 ip netns exec "$probe_ns" "$@"
