#!/usr/bin/env bash
# The LAN test over IPv6, through the real executables, between two network namespaces the test
# makes (a server and a client joined by a veth pair; nothing else is reachable from them):
#  - `tarvik-cli serve` answers on IPv6 and IPv4 alike; /api/info says same_host for the server's
#    own IPv6 address and ::1, not for the client's;
#  - `tarvik-cli test '[fd00::2]:52520'` and a LAN `tarvik-cli monitor` on it measure, and the
#    server records the IPv6 client's result under its address; an IPv4 client's result is
#    recorded under its plain address, never ::ffff:a.b.c.d;
#  - on a slow link (2.5 Mbit/s) a download that takes longer than the 10 s idle time-out keeps
#    the server for its client while another is refused with 409 throughout, and that reader,
#    an HTTP/1.0 one without keep-alive, gets every byte.
#   lan_test_over_ipv6.sh TARVIK_CLI
set -euo pipefail
cli=$1
server=tvk-v6-srv-$$
client=tvk-v6-cli-$$
work=$(mktemp -d)
serve_pid=""
monitor_pid=""

cleanup() {
    for pid in "$monitor_pid" "$serve_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    ip netns del "$server" 2>/dev/null || true
    ip netns del "$client" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- serve output"
    cat "$work/serve.out" 2>/dev/null || true
    exit 1
}

for ns in "$server" "$client"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
done
ip -n "$server" link add lan0 type veth peer name lan0 netns "$client"
ip -n "$server" addr add 10.213.96.2/24 dev lan0
ip -n "$client" addr add 10.213.96.1/24 dev lan0
# No duplicate address detection: the addresses are usable at once.
ip -n "$server" addr add fd00::2/64 dev lan0 nodad
ip -n "$client" addr add fd00::1/64 dev lan0 nodad
ip -n "$server" link set lan0 up
ip -n "$client" link set lan0 up
for _ in $(seq 1 50); do
    [ "$(ip netns exec "$server" cat /sys/class/net/lan0/carrier 2>/dev/null)" = 1 ] && break
    sleep 0.1
done

# NS NAME COMMAND...: a command with a home of its own, in place of the calling (sub)shell, so
# that a background one's PID is the command's own.
in_home() {
    local ns=$1 name=$2
    shift 2
    mkdir -p "$work/$name"
    exec ip netns exec "$ns" env HOME="$work/$name" XDG_CONFIG_HOME="$work/$name/config" \
        XDG_DATA_HOME="$work/$name/data" "$@"
}

in_home "$server" server "$cli" serve --name "IPv6 den" --json >"$work/serve.out" 2>"$work/serve.err" &
serve_pid=$!
for _ in $(seq 1 200); do
    grep -q '"serving"' "$work/serve.out" && break
    kill -0 "$serve_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q '"serving"' "$work/serve.out" || fail "the server did not start: $(cat "$work/serve.err")"
base6='http://[fd00::2]:52520'

# --- identity: same_host for the server's own IPv6 addresses only
same_host() { # NS URL
    ip netns exec "$1" curl -gsf --max-time 5 "$2/api/info" | jq -r .same_host
}
[ "$(same_host "$server" "$base6")" = true ] || fail "/api/info from fd00::2 itself is not same_host"
[ "$(same_host "$server" 'http://[::1]:52520')" = true ] || fail "/api/info from ::1 is not same_host"
[ "$(same_host "$client" "$base6")" = false ] || fail "/api/info from fd00::1 is same_host"
[ "$(same_host "$client" http://10.213.96.2:52520)" = false ] || fail "/api/info over IPv4 is same_host"
echo "same_host: right for fd00::2, ::1, fd00::1 and 10.213.96.1"

# --- a LAN test from the command line over IPv6
(in_home "$client" client "$cli" test '[fd00::2]:52520' --json) >"$work/test.out" 2>"$work/test.err" ||
    fail "tarvik-cli test over IPv6 failed: $(cat "$work/test.out" "$work/test.err")"
cat "$work/test.out"
[ "$(jq -r .phase "$work/test.out")" = done ] || fail "the test did not finish"
jq -e '.dl_mbps > 0 and .ul_mbps > 0 and .ping_ms > 0' "$work/test.out" >/dev/null ||
    fail "the test measured nothing"
for _ in $(seq 1 50); do
    grep -q '"event":"result"' "$work/serve.out" && break
    sleep 0.1
done
grep '"event":"result"' "$work/serve.out" | tail -1 | jq -e '.peer_ip == "fd00::1"' >/dev/null ||
    fail "the server did not record the IPv6 client's result under fd00::1"

# --- an IPv4 client: its result is kept under its plain address
ip netns exec "$client" curl -sf --max-time 10 -o /dev/null 'http://10.213.96.2:52520/api/garbage?ckSize=1' ||
    fail "an IPv4 download failed"
ip netns exec "$client" curl -sf --max-time 5 -H 'content-type: application/json' \
    -d '{"device_name":"v4 box","dl_mbps":1,"ul_mbps":1,"ping_ms":1,"jitter_ms":1}' \
    http://10.213.96.2:52520/api/result >/dev/null || fail "the IPv4 client's result was refused"
for _ in $(seq 1 50); do
    grep -q '"v4 box"' "$work/serve.out" && break
    sleep 0.1
done
grep '"v4 box"' "$work/serve.out" | jq -e '.peer_ip == "10.213.96.1"' >/dev/null ||
    fail "the IPv4 client's result is not under 10.213.96.1"
echo "results recorded under fd00::1 and 10.213.96.1"

# --- a LAN monitor over IPv6: its first run measures (it posts no result, so its hold stays
# for 10 s: the slow download below comes from the same address)
in_home "$client" client "$cli" monitor '[fd00::2]:52520' --every 1h --json >"$work/monitor.out" \
    2>"$work/monitor.err" &
monitor_pid=$!
for _ in $(seq 1 900); do
    grep -q '"event":"run"' "$work/monitor.out" && break
    kill -0 "$monitor_pid" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$monitor_pid"
wait "$monitor_pid" || fail "the monitor exited with $?: $(cat "$work/monitor.err")"
monitor_pid=""
run=$(grep '"event":"run"' "$work/monitor.out" | head -1)
echo "$run"
echo "$run" | jq -e '.error == null and .dl_mbps > 0 and .ul_mbps > 0' >/dev/null ||
    fail "the monitor's run over IPv6 did not measure"

# --- a slow link: the hold follows the bytes that crossed it
ip netns exec "$server" tc qdisc replace dev lan0 root tbf rate 2500kbit burst 16kb latency 50ms
# A second client on the client's side (added only now, so that the tests above came from fd00::1).
ip -n "$client" addr add fd00::3/64 dev lan0 nodad
ip netns exec "$client" curl -gs --http1.0 --interface fd00::1 --max-time 60 -o /dev/null \
    -w '%{http_code} %{size_download} %{time_total}\n' "$base6/api/garbage?ckSize=4" \
    >"$work/slow.out" &
slow_pid=$!
sleep 0.5
refused=0
others=""
while kill -0 "$slow_pid" 2>/dev/null; do
    code=$(ip netns exec "$client" curl -gs --interface fd00::3 --max-time 5 -o /dev/null \
        -w '%{http_code}' "$base6/api/garbage?ckSize=1" || true)
    if [ "$code" = 409 ]; then
        refused=$((refused + 1))
    elif kill -0 "$slow_pid" 2>/dev/null; then
        others="$others $code"
    fi
    sleep 0.5
done
wait "$slow_pid" || fail "the slow download failed"
read -r status bytes took <"$work/slow.out"
echo "slow HTTP/1.0 reader: status $status, $bytes bytes in $took s; the other client refused $refused times${others:+, let in:$others}"
[ "$status" = 200 ] || fail "the slow download answered $status"
[ "$bytes" = 4194304 ] || fail "the slow reader got $bytes of 4194304 bytes"
awk -v t="$took" 'BEGIN { exit !(t > 11) }' || fail "the slow download took only $took s"
[ -z "$others" ] || fail "another client got in while the slow download ran:$others"
[ "$refused" -ge 10 ] || fail "the other client was refused only $refused times"

kill -TERM "$serve_pid"
status=0
wait "$serve_pid" || status=$?
serve_pid=""
[ "$status" -eq 0 ] || fail "serve exited with $status"
echo "PASS"
