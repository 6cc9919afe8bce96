#!/usr/bin/env bash
# Accuracy of Tarvik's LAN test on a shaped link, against iperf3 on the same link in the same run,
# and the client's CPU cost per GB on loopback against curl's. Prints figures; never fails on them.
#
# For each rate (5 ms delay) and each sender congestion control: tarvik-cli serve in tvk-b,
# tarvik-cli test in tvk-a, then iperf3 with 4 streams both ways over the same window (1.5 s left
# out, then 12 s), and the TCP connect time. RATES="20mbit 100mbit 500mbit" and
# CONGESTIONS="default cubic" by default; "default" is the kernel's own (BBR on the lab machines).
#
# Why both: BBR senders drain the path for 200 ms every 10 s to measure its round trip (ProbeRTT),
# and four flows that started together do it together. Any window longer than 10 s holds one such
# dip: about 1.2% of a 12 s window at 2.5 Gbit/s, where four flows' minimum windows cannot fill
# the link. iperf3 over the same window shows the same dip; over its default 10 s it misses it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
LAB=${TVK_LAB:-$ROOT/../shared/lab}
export TVK_STATE=${TVK_STATE:-/run/tvk-lab}
RATES=${RATES:-"20mbit 100mbit 500mbit"}
DELAY=${DELAY:-5ms}
CLI=$BUILD/src/tarvik-cli
CONGESTIONS=${CONGESTIONS:-"default cubic"}
lab() { bash "$LAB/lab.sh" "$@"; }

command -v iperf3 >/dev/null && command -v jq >/dev/null && command -v nginx >/dev/null || lab deps
bash "$ROOT/scripts/build.sh" --target tarvik-cli tarvik-bench-client >/dev/null

work=$(mktemp -d)
# Every TCP socket of tarvik-cli gets the run's congestion control (it has no option for it).
gcc -shared -fPIC -O2 -o "$work/tcp_congestion.so" "$ROOT/bench/tcp_congestion.c" -ldl
serve_pid=""
stop_serve() { if [ -n "$serve_pid" ]; then kill -TERM "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; serve_pid=""; fi; }
cleanup() { stop_serve; lab nginx stop >/dev/null 2>&1 || true; lab down >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

to_mbit() { awk -v s="$1" 'BEGIN { n = s; sub(/[a-z]+$/, "", n); u = substr(s, length(n) + 1);
  f = (u == "gbit") ? 1000 : (u == "kbit" ? 0.001 : 1); print n * f }'; }
# iperf3 over Tarvik's window: 12 s counted after 1.5 s left out
iperf_recv() { lab iperf 12 4 -O 1.5 "$@" >/dev/null; jq '.end.sum_received.bits_per_second / 1e6' "$TVK_STATE/iperf3-last.json"; }
# the environment (for tarvik-cli) and iperf3 option of the run's congestion control
cc_env() { [ "$cc" = default ] || echo "LD_PRELOAD=$work/tcp_congestion.so TVK_CONGESTION=$cc"; }
cc_args() { [ "$cc" = default ] || echo "-C $cc"; }

rows=()
for rate in $RATES; do
  for cc in $CONGESTIONS; do
    echo "== $rate, delay $DELAY, $cc" >&2
    lab up "$rate" "$DELAY" >/dev/null
    # shellcheck disable=SC2046
    ip netns exec tvk-b env $(cc_env) "$CLI" serve --name lab >/dev/null &
    serve_pid=$!
    for _ in $(seq 50); do ip netns exec tvk-a curl -s -o /dev/null -m 1 http://10.77.0.2:52520/api/info && break; sleep 0.1; done
    # shellcheck disable=SC2046
    result=$(ip netns exec tvk-a env $(cc_env) "$CLI" test http://10.77.0.2:52520 --json | tail -1)
    stop_serve
    echo "tarvik: $result" >&2
    # shellcheck disable=SC2046
    ip_ul=$(iperf_recv $(cc_args))        # tvk-a sends: the upload direction
    # shellcheck disable=SC2046
    ip_dl=$(iperf_recv -R $(cc_args))     # tvk-b sends: the download direction
    lab nginx start >/dev/null
    connect=$(lab rtt 20 | awk -F'= ' '/time_connect/ { split($2, v, "/"); print v[1] " " v[2] }')
    lab nginx stop >/dev/null
    r=$(to_mbit "$rate")
    rows+=("$(jq -r --arg cc "$cc" --arg r "$r" --arg idl "$ip_dl" --arg iul "$ip_ul" --arg c "$connect" '
        ($r|tonumber) as $R | ($idl|tonumber) as $IDL | ($iul|tonumber) as $IUL |
        ($c|split(" ")) as $C |
        "\($cc) \($R) \(.dl_mbps) \(.ul_mbps) \($IDL) \($IUL) \(.dl_mbps/$R) \(.ul_mbps/$R) \(.dl_mbps/$IDL/1.04) \(.ul_mbps/$IUL/1.04) \(.ping_ms) \(.jitter_ms) \($C[0]) \($C[1])"' <<<"$result")")
  done
done

echo
echo "Shaped link (tbf both ways, delay $DELAY); iperf3 figures are receiver goodput, 4 streams, over"
echo "Tarvik's window. Tarvik scales goodput by 1.04 for protocol overhead, so the x/ip columns"
echo "compare it with iperf3 x 1.04: 1.000 is the same goodput. tbf counts 1514-byte frames for"
echo "1448 payload bytes: goodput cannot pass 0.956 R, which Tarvik shows as 0.995 R."
printf '%-7s %8s | %9s %9s | %9s %9s | %7s %7s | %7s %7s | %8s %8s | %9s %9s\n' \
    "sender" "R Mbit/s" "tarvik dl" "tarvik ul" "iperf dl" "iperf ul" "dl/R" "ul/R" "dl/ip" "ul/ip" \
    "ping ms" "jitter" "tcp min" "tcp avg"
for row in "${rows[@]}"; do
    # shellcheck disable=SC2086
    printf '%-7s %8.0f | %9.1f %9.1f | %9.1f %9.1f | %7.3f %7.3f | %7.3f %7.3f | %8.3f %8.3f | %9.3f %9.3f\n' $row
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
