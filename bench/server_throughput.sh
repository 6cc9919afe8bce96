#!/usr/bin/env bash
# Throughput of Tarvik's test server against nginx (one worker) on loopback, with the same client
# programs, alternating runs. Prints Gbit/s for both, the ratio Tarvik/nginx, and Tarvik's resident
# memory growth during the uploads. Not a test: it prints figures and never fails on a time.
#
#   bash bench/server_throughput.sh            (SECS=10 ROUNDS=3 by default)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
LAB=${TVK_LAB:-$ROOT/../shared/lab}
export TVK_STATE=${TVK_STATE:-/run/tvk-lab}
SECS=${SECS:-10}
ROUNDS=${ROUNDS:-3}
TARVIK_PORT=52520
NGINX=http://127.0.0.1:18080

command -v wrk >/dev/null && command -v nginx >/dev/null || bash "$LAB/lab.sh" deps
bash "$ROOT/scripts/build.sh" --target tarvik-cli tarvik-bench-upload >/dev/null

server_pid=""
stop_tarvik() {
    if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    server_pid=""
}
start_tarvik() {
    "$BUILD/src/tarvik-cli" serve --name bench >/dev/null &
    server_pid=$!
    for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$TARVIK_PORT/api/info" && return; sleep 0.1; done
    echo "tarvik-cli did not start" >&2; exit 1
}
cleanup() { stop_tarvik; bash "$LAB/lab.sh" nginx stop >/dev/null 2>&1 || true; bash "$LAB/lab.sh" down >/dev/null 2>&1 || true; }
trap cleanup EXIT

bash "$LAB/lab.sh" up none 0 >/dev/null
bash "$LAB/lab.sh" nginx start >/dev/null
start_tarvik

# "BYTES n SECONDS s ..." -> Gbit/s
gbps() { awk '{ for (i = 1; i < NF; i++) { if ($i == "BYTES") b = $(i+1); if ($i == "SECONDS") s = $(i+1) } } END { printf "%.2f", b * 8 / s / 1e9 }'; }
download() { wrk -t"$1" -c"$2" -d"${SECS}s" --timeout 30s -s "$ROOT/bench/wrk_bytes.lua" "$3" | grep '^BYTES' | gbps; }
upload() { "$BUILD/bench/tarvik-bench-upload" "$1" 4 "$SECS" | gbps; }
rss_kib() { awk -v k="$2" '$1 == k":" { print $2 }' "/proc/$1/status"; }

declare -A sum
run() { # name tarvik-command nginx-command
    local t n
    t=$(eval "$2"); n=$(eval "$3")
    printf '  %-22s round %d: tarvik %6s  nginx %6s Gbit/s\n' "$1" "$round" "$t" "$n"
    sum[$1,t]=$(awk -v a="${sum[$1,t]:-0}" -v b="$t" 'BEGIN { print a + b }')
    sum[$1,n]=$(awk -v a="${sum[$1,n]:-0}" -v b="$n" 'BEGIN { print a + b }')
}

echo "Loopback, ${SECS}s per run, $ROUNDS rounds, nginx with 1 worker"
for round in $(seq "$ROUNDS"); do
    run "download, 1 client" "download 1 1 'http://127.0.0.1:$TARVIK_PORT/api/garbage?ckSize=4'" "download 1 1 $NGINX/4m.bin"
    run "download, 4 clients" "download 2 4 'http://127.0.0.1:$TARVIK_PORT/api/garbage?ckSize=4'" "download 2 4 $NGINX/4m.bin"
done

# A fresh server for the uploads, so its peak memory is theirs alone.
stop_tarvik; start_tarvik
rss_before=$(rss_kib "$server_pid" VmRSS)
for round in $(seq "$ROUNDS"); do
    run "upload, 4 clients" "upload http://127.0.0.1:$TARVIK_PORT/api/empty" "upload $NGINX/upload"
done
rss_peak=$(rss_kib "$server_pid" VmHWM)

echo
printf '%-22s %10s %10s %8s\n' "mean" "tarvik" "nginx" "ratio"
for name in "download, 1 client" "download, 4 clients" "upload, 4 clients"; do
    awk -v n="$name" -v t="${sum[$name,t]}" -v g="${sum[$name,n]}" -v r="$ROUNDS" \
        'BEGIN { printf "%-22s %10.2f %10.2f %8.2f\n", n, t / r, g / r, t / g }'
done
awk -v a="$rss_before" -v b="$rss_peak" \
    'BEGIN { printf "tarvik resident memory during uploads: %.1f MiB at start, %.1f MiB peak, +%.1f MiB\n", a / 1024, b / 1024, (b - a) / 1024 }'
