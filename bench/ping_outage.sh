#!/usr/bin/env bash
# The ping monitor through an outage, side by side with ping(8) and fping on the same link: two
# network namespaces of this script's own joined by a veth pair; the far host answers ICMP echo
# and TCP connects, then falls silent for the middle half of the run (a firewall rule drops what
# reaches it), then answers again. All four probe at once, once a second:
#
#   tarvik-cli ping HOST          ICMP echo
#   tarvik-cli ping HOST:8080     TCP connect
#   ping -i 1 -W 2 HOST
#   fping -p 1000 -t 2000 HOST
#
# and the table gives each one's attempts, answers and loss, and the outages tarvik-cli reported.
# A silent host must not slow the beat: each side should make about one attempt a second and
# lose about half. Prints figures; never fails on them. Runs as root; installs fping (the bench's
# own need, not the program's) when it is missing. Nothing leaves the namespaces.
#
#   bench/ping_outage.sh [SECONDS]      (default 40: silent from second 10 to second 30)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
SECONDS_TOTAL=${1:-40}
QUIET_FROM=$((SECONDS_TOTAL / 4))
QUIET_UNTIL=$((SECONDS_TOTAL * 3 / 4))
CLI=$BUILD/src/tarvik-cli
LISTENERS=$BUILD/tests/tarvik-scan-listeners

command -v fping >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq fping >/dev/null 2>&1
command -v ping >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq iputils-ping >/dev/null 2>&1
[ -x "$CLI" ] || cmake --build "$BUILD" --target tarvik-cli
[ -x "$LISTENERS" ] || cmake --build "$BUILD" --target tarvik-scan-listeners

near="tvk-outage-$$"
far="tvk-outage-far-$$"
net=10.213.79
host=$net.2
work=$(mktemp -d)
pids=()

cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    ip netns del "$near" 2>/dev/null || true
    ip netns del "$far" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$near"
ip netns add "$far"
ip -n "$near" link set lo up
ip -n "$far" link set lo up
ip -n "$near" link add lan0 type veth peer name lan0 netns "$far"
ip -n "$near" addr add "$net.1/24" dev lan0
ip -n "$far" addr add "$host/24" dev lan0
ip -n "$near" link set lan0 up
ip -n "$far" link set lan0 up
ip netns exec "$far" nft add table inet outage
ip netns exec "$far" nft add chain inet outage input '{ type filter hook input priority 0; policy accept; }'

ip netns exec "$far" "$LISTENERS" "$host:8080" >"$work/listeners" &
pids+=($!)
for _ in $(seq 50); do grep -q ready "$work/listeners" 2>/dev/null && break; sleep 0.1; done

in_near() { ip netns exec "$near" "$@"; }
in_near "$CLI" ping "$host" --count "$SECONDS_TOTAL" --json >"$work/tarvik-icmp" 2>&1 &
pids+=($!)
in_near "$CLI" ping "$host:8080" --count "$SECONDS_TOTAL" --json >"$work/tarvik-tcp" 2>&1 &
pids+=($!)
in_near ping -n -i 1 -W 2 -c "$SECONDS_TOTAL" "$host" >"$work/ping" 2>&1 &
pids+=($!)
in_near fping -p 1000 -t 2000 -c "$SECONDS_TOTAL" "$host" >"$work/fping" 2>&1 &
pids+=($!)

sleep "$QUIET_FROM"
ip netns exec "$far" nft add rule inet outage input ip daddr "$host" drop
echo "second $QUIET_FROM: $host falls silent"
sleep $((QUIET_UNTIL - QUIET_FROM))
ip netns exec "$far" nft flush chain inet outage input
echo "second $QUIET_UNTIL: $host answers again"
for pid in "${pids[@]:1}"; do wait "$pid" || true; done

# tarvik-cli's JSON summary: attempts answered lost loss%, from the running totals.
tarvik_row() {
    python3 - "$1" <<'PY'
import json, sys
attempts = answered = lost = 0
outages = []
for line in open(sys.argv[1]):
    try:
        event = json.loads(line)
    except ValueError:
        continue
    if event.get("event") == "summary":
        attempts, answered, lost = event["attempts"], event["answered"], event["lost"]
    elif event.get("event") == "outage_ended":
        outages.append("%.1f s" % (event["duration_ms"] / 1000))
loss = 100.0 * lost / (answered + lost) if answered + lost else float("nan")
print(attempts, answered, lost, "%.1f" % loss, ",".join(outages) or "-")
PY
}
# ping(8): "40 packets transmitted, 20 received, 50% packet loss".
ping_row() {
    sed -n 's/^\([0-9]*\) packets transmitted, \([0-9]*\) received.*, \([0-9.]*\)% packet loss.*/\1 \2 \3/p' "$1" |
        awk '{ printf "%d %d %d %.1f -\n", $1, $2, $1 - $2, $3 }'
}
# fping: "10.213.79.2 : xmt/rcv/%loss = 40/20/50%, ...".
fping_row() {
    sed -n 's#.*xmt/rcv/%loss = \([0-9]*\)/\([0-9]*\)/\([0-9.]*\)%.*#\1 \2 \3#p' "$1" |
        awk '{ printf "%d %d %d %.1f -\n", $1, $2, $1 - $2, $3 }'
}

echo
echo "$SECONDS_TOTAL s, $host silent from second $QUIET_FROM to $QUIET_UNTIL; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %8s %8s %6s %7s %9s  %s\n' side attempts answered lost loss% per-second outages
row() {
    read -r attempts answered lost loss outages <<<"$2"
    printf '%-22s %8s %8s %6s %6s%% %9s  %s\n' "$1" "$attempts" "$answered" "$lost" "$loss" \
        "$(awk -v a="$attempts" -v s="$SECONDS_TOTAL" 'BEGIN { printf "%.2f", a / s }')" "$outages"
}
row "tarvik-cli ping (icmp)" "$(tarvik_row "$work/tarvik-icmp")"
row "tarvik-cli ping (tcp)" "$(tarvik_row "$work/tarvik-tcp")"
row "ping(8)" "$(ping_row "$work/ping")"
row "fping" "$(fping_row "$work/fping")"
