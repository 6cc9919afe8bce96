#!/usr/bin/env bash
# The ping monitor's accuracy and pacing on the lab's idle link (no rate limit; 5 ms, then 20 ms
# of delay): 30 attempts from tvk-a against nginx on 10.77.0.2:8080 and against port 9 there, which
# refuses, next to blocking connects made in the same run and to the lab's own ping and curl
# connect times (tarvik-bench-ping prints the table). Prints figures; never fails on them.
#
# Runs as root. Sub-millisecond figures need a quiet machine: it waits (up to WAIT_TRIES times
# 30 s) for a load average below MAX_LOAD before each delay. It brings the lab up and takes it down
# again; when the lab is already up, someone is using it, and it stops without touching it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
LAB=${TVK_LAB:-$ROOT/../shared/lab}
export TVK_STATE=${TVK_STATE:-/run/tvk-lab}
DELAYS=${DELAYS:-"5ms 20ms"}
ATTEMPTS=${ATTEMPTS:-30}
MAX_LOAD=${MAX_LOAD:-1.0}
WAIT_TRIES=${WAIT_TRIES:-10}
HOST=10.77.0.2
lab() { bash "$LAB/lab.sh" "$@"; }

if [ -e /run/netns/tvk-a ] || [ -e /run/netns/tvk-b ]; then
    echo "the lab is up already (someone is using it); not touching it" >&2
    exit 1
fi
command -v nginx >/dev/null && command -v curl >/dev/null || lab deps
bash "$ROOT/scripts/build.sh" --target tarvik-bench-ping >/dev/null

cleanup() { lab nginx stop >/dev/null 2>&1 || true; lab down >/dev/null 2>&1 || true; }
trap cleanup EXIT

load1() { cut -d' ' -f1 /proc/loadavg; }
wait_quiet() {
    for _ in $(seq "$WAIT_TRIES"); do
        awk -v l="$(load1)" -v m="$MAX_LOAD" 'BEGIN { exit !(l < m) }' && return 0
        echo "load average $(load1), waiting for a quiet machine" >&2
        sleep 30
    done
    echo "still busy (load average $(load1)); the figures below may be distorted" >&2
}

for delay in $DELAYS; do
    lab up none "$delay" >/dev/null
    lab nginx start >/dev/null
    wait_quiet
    echo
    echo "== idle link, delay $delay; load average before: $(load1)"
    ip netns exec tvk-a "$BUILD/bench/tarvik-bench-ping" "$HOST" 8080 9 "$ATTEMPTS"
    echo "lab, same link:"
    lab rtt "$ATTEMPTS" | sed 's/^/  /'
    echo "load average after: $(load1)"
    lab nginx stop >/dev/null
done
