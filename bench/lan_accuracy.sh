#!/usr/bin/env bash
# Accuracy of Tarvik's LAN test on a shaped link, against iperf3 on the same link in the same run,
# and the client's CPU cost per GB on loopback against curl's. Prints figures; never fails on them.
#
# For each rate (5 ms delay): tarvik-cli serve in tvk-b, tarvik-cli test in tvk-a, then iperf3
# with 4 streams both ways and the TCP connect time. RATES="20mbit 100mbit 500mbit" by default.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
LAB=${TVK_LAB:-$ROOT/../shared/lab}
export TVK_STATE=${TVK_STATE:-/run/tvk-lab}
RATES=${RATES:-"20mbit 100mbit 500mbit"}
DELAY=${DELAY:-5ms}
CLI=$BUILD/src/tarvik-cli
lab() { bash "$LAB/lab.sh" "$@"; }

command -v iperf3 >/dev/null && command -v jq >/dev/null && command -v nginx >/dev/null || lab deps
bash "$ROOT/scripts/build.sh" --target tarvik-cli tarvik-bench-client >/dev/null

serve_pid=""
stop_serve() { if [ -n "$serve_pid" ]; then kill -TERM "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; serve_pid=""; fi; }
cleanup() { stop_serve; lab nginx stop >/dev/null 2>&1 || true; lab down >/dev/null 2>&1 || true; }
trap cleanup EXIT

to_mbit() { awk -v s="$1" 'BEGIN { n = s; sub(/[a-z]+$/, "", n); u = substr(s, length(n) + 1);
  f = (u == "gbit") ? 1000 : (u == "kbit" ? 0.001 : 1); print n * f }'; }
iperf_recv() { lab iperf 10 4 "$@" >/dev/null; jq '.end.sum_received.bits_per_second / 1e6' "$TVK_STATE/iperf3-last.json"; }

rows=()
for rate in $RATES; do
    echo "== $rate, delay $DELAY" >&2
    lab up "$rate" "$DELAY" >/dev/null
    ip netns exec tvk-b "$CLI" serve --name lab >/dev/null &
    serve_pid=$!
    for _ in $(seq 50); do ip netns exec tvk-a curl -s -o /dev/null -m 1 http://10.77.0.2:52520/api/info && break; sleep 0.1; done
    result=$(ip netns exec tvk-a "$CLI" test http://10.77.0.2:52520 --json | tail -1)
    stop_serve
    echo "tarvik: $result" >&2
    ip_ul=$(iperf_recv)        # tvk-a sends: the upload direction
    ip_dl=$(iperf_recv -R)     # tvk-b sends: the download direction
    lab nginx start >/dev/null
    connect=$(lab rtt 20 | awk -F'= ' '/time_connect/ { split($2, v, "/"); print v[1] " " v[2] }')
    lab nginx stop >/dev/null
    r=$(to_mbit "$rate")
    rows+=("$(jq -r --arg r "$r" --arg idl "$ip_dl" --arg iul "$ip_ul" --arg c "$connect" '
        ($r|tonumber) as $R | ($idl|tonumber) as $IDL | ($iul|tonumber) as $IUL |
        ($c|split(" ")) as $C |
        "\($R) \(.dl_mbps) \(.ul_mbps) \($IDL) \($IUL) \(.dl_mbps/$R) \(.ul_mbps/$R) \(.dl_mbps/$IDL) \(.ul_mbps/$IUL) \(.ping_ms) \(.jitter_ms) \($C[0]) \($C[1])"' <<<"$result")")
done

echo
echo "Shaped link (tbf both ways, delay $DELAY); iperf3 figures are receiver goodput, 4 streams"
printf '%8s | %9s %9s | %9s %9s | %7s %7s | %8s %8s | %8s %8s | %9s %9s\n' \
    "R Mbit/s" "tarvik dl" "tarvik ul" "iperf dl" "iperf ul" "dl/R" "ul/R" "dl/iperf" "ul/iperf" \
    "ping ms" "jitter" "tcp min" "tcp avg"
for row in "${rows[@]}"; do
    # shellcheck disable=SC2086
    printf '%8.0f | %9.1f %9.1f | %9.1f %9.1f | %7.3f %7.3f | %8.3f %8.3f | %8.3f %8.3f | %9.3f %9.3f\n' $row
done
lab down >/dev/null

echo
echo "Client CPU per GB on loopback (unshaped), same server, same bytes"
"$CLI" serve --name cpu >/dev/null &
serve_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null http://127.0.0.1:52520/api/info && break; sleep 0.1; done
GIB=${GIB:-4}
"$BUILD/bench/tarvik-bench-client" http://127.0.0.1:52520 "$GIB" | awk '{ printf "tarvik client %-8s %6.3f GB  %6.3f s CPU  %6.3f s/GB\n", $1, $2, $5, $5 / $2 }'
zero=$(mktemp); truncate -s "${GIB}G" "$zero"
curl_cpu() { bash -c "$1 >/dev/null; times" | tail -1 | awk '{ split($1, u, "m"); split($2, s, "m"); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }'; }
dl=$(curl_cpu "for i in \$(seq $GIB); do curl -s -o /dev/null 'http://127.0.0.1:52520/api/garbage?ckSize=1024'; done")
ul=$(curl_cpu "curl -s -o /dev/null -T '$zero' http://127.0.0.1:52520/api/empty")
rm -f "$zero"
gb=$(awk -v g="$GIB" 'BEGIN { print g * 1.073741824 }')
awk -v c="$dl" -v g="$gb" 'BEGIN { printf "curl          %-8s %6.3f GB  %6.3f s CPU  %6.3f s/GB\n", "download", g, c, c / g }'
awk -v c="$ul" -v g="$gb" 'BEGIN { printf "curl          %-8s %6.3f GB  %6.3f s CPU  %6.3f s/GB\n", "upload", g, c, c / g }'
