#!/usr/bin/env bash
# `tarvik-cli serve` on a machine whose LAN is in 10.0.0.0/8 and that also has a Docker user
# network (a bridge named br-<12 hex digits> with 172.18.0.1/16 and a container on it) and an
# unplugged port that keeps the static address 192.168.77.2: the server offers the 10.x address
# first and neither of the others, and a host at the other end of the LAN reaches it there.
# Everything lives in network namespaces the test makes, so every interface is virtual (as in a
# container): the LAN must still be found.
#   serve_lan_address.sh TARVIK_CLI
set -euo pipefail
cli=$1
host=tvk-lanaddr-$$      # the machine that serves
peer=tvk-lanaddr-peer-$$ # the rest of the LAN, at the other end of lan0
ctr=tvk-lanaddr-ctr-$$   # a container on the Docker network
bridge=br-5e1f0c3a9b27
work=$(mktemp -d)
serve_pid=""

cleanup() {
    if [ -n "$serve_pid" ]; then
        kill "$serve_pid" 2>/dev/null || true
        wait "$serve_pid" 2>/dev/null || true
    fi
    for ns in "$host" "$peer" "$ctr"; do ip netns del "$ns" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

for ns in "$host" "$peer" "$ctr"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
done

# The LAN: lan0 here, its other end in the peer namespace.
ip -n "$host" link add lan0 type veth peer name lan0 netns "$peer"
ip -n "$host" addr add 10.213.88.2/24 dev lan0
ip -n "$peer" addr add 10.213.88.1/24 dev lan0
ip -n "$host" link set lan0 up
ip -n "$peer" link set lan0 up

# The Docker user network: a bridge with one port, whose other end is a container's eth0.
ip -n "$host" link add "$bridge" type bridge
ip -n "$host" addr add 172.18.0.1/16 dev "$bridge"
ip -n "$host" link add veth5e1f0c3 type veth peer name eth0 netns "$ctr"
ip -n "$host" link set veth5e1f0c3 master "$bridge"
ip -n "$ctr" addr add 172.18.0.2/16 dev eth0
ip -n "$ctr" link set eth0 up
ip -n "$host" link set veth5e1f0c3 up
ip -n "$host" link set "$bridge" up

# The unplugged port: up, with its address, but its other end is down, so it has no carrier.
ip -n "$host" link add lan1 type veth peer name lan1-end
ip -n "$host" addr add 192.168.77.2/24 dev lan1
ip -n "$host" link set lan1 up

sysfs() { ip netns exec "$host" cat "/sys/class/net/$1/$2" 2>/dev/null || echo "?"; }
# The bridge gets carrier once its port forwards: wait for it, so that the name rule (not the
# carrier rule) is what leaves the bridge out.
for _ in $(seq 1 50); do
    [ "$(sysfs "$bridge" carrier)" = 1 ] && [ "$(sysfs lan0 carrier)" = 1 ] && break
    sleep 0.1
done
echo "carrier: $bridge=$(sysfs "$bridge" carrier) lan0=$(sysfs lan0 carrier) lan1=$(sysfs lan1 carrier)"
[ "$(sysfs "$bridge" carrier)" = 1 ] || { echo "FAIL: the bridge has no carrier"; exit 1; }
[ "$(sysfs lan0 carrier)" = 1 ] || { echo "FAIL: lan0 has no carrier"; exit 1; }
[ "$(sysfs lan1 carrier)" = 0 ] || { echo "FAIL: lan1 has carrier"; exit 1; }

out=$work/out
ip netns exec "$host" env HOME="$work" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" "$cli" serve --name "LAN rule" >"$out" 2>"$work/err" &
serve_pid=$!
for _ in $(seq 1 200); do
    grep -q "nnounced" "$out" && break
    kill -0 "$serve_pid" 2>/dev/null || break
    sleep 0.1
done
cat "$out"

first=$(grep -m1 '^Serving on ' "$out" | sed 's/^Serving on //')
case "$first" in
    http://10.213.88.2:*) ;;
    *) echo "FAIL: the first address offered is '$first', not the 10.x LAN"; exit 1 ;;
esac
if grep -Eq '172\.18\.|192\.168\.77\.' "$out"; then
    echo "FAIL: the Docker bridge or the unplugged port is offered"
    exit 1
fi
# The address is the LAN's: the other end of lan0 reaches the server there.
ip netns exec "$peer" curl -sf --max-time 5 "$first/api/info" >"$work/info"
echo "from the LAN: $(cat "$work/info")"
grep -q '"LAN rule"' "$work/info" || { echo "FAIL: /api/info did not answer"; exit 1; }

kill -TERM "$serve_pid"
status=0
wait "$serve_pid" || status=$?
serve_pid=""
[ "$status" -eq 0 ] || { echo "FAIL: serve exited with $status"; cat "$work/err"; exit 1; }
echo "PASS"
