#!/usr/bin/env bash
# The ping monitor's ICMP echo and TCP connect figures on the lab's idle 5 ms link, side by side
# with ping(8) and with blocking connects made in the same run (tarvik-bench-icmp prints the
# table), then the lab's own ping and curl connect times. Prints figures; never fails on them.
#
# Runs as root. Takes the shared lab's lock for the whole run, brings the lab up and takes it down
# again; when the lab is already up, someone is using it, and it stops without touching it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
LAB=${TVK_LAB:-$ROOT/../shared/lab}
export TVK_STATE=${TVK_STATE:-/run/tvk-lab}
DELAY=${DELAY:-5ms}
ATTEMPTS=${ATTEMPTS:-30}
HOST=10.77.0.2
lab() { bash "$LAB/lab.sh" "$@"; }

if [ -z "${TVK_LAB_LOCKED:-}" ]; then
    exec env TVK_LAB_LOCKED=1 flock /tmp/tvk-lab.lock "$0" "$@"
fi
if [ -e /run/netns/tvk-a ] || [ -e /run/netns/tvk-b ]; then
    echo "the lab is up already (someone is using it); not touching it" >&2
    exit 1
fi
[ -x "$BUILD/bench/tarvik-bench-icmp" ] || cmake --build "$BUILD" --target tarvik-bench-icmp

cleanup() { lab nginx stop >/dev/null 2>&1 || true; lab down >/dev/null 2>&1 || true; }
trap cleanup EXIT

lab up none "$DELAY" >/dev/null
lab nginx start >/dev/null
echo "== idle link, delay $DELAY; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
ip netns exec tvk-a "$BUILD/bench/tarvik-bench-icmp" "$HOST" 8080 "$ATTEMPTS"
echo "lab, same link:"
lab rtt "$ATTEMPTS" | sed 's/^/  /'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
