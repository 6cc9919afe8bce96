#!/usr/bin/env bash
# The device scanner's time and CPU on a /24 made of two network namespaces of its own (never
# any other network): three full scans with 10 live hosts and 243 silent ones, then three with
# every address live and refusing (the fast case, which the 4 s minimum sweep bounds).
# Prints figures; never fails on them.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
RUNS=${RUNS:-3}
bash "$ROOT/scripts/build.sh" --target tarvik-bench-scan tarvik-scan-listeners >/dev/null
ns_script=$ROOT/tests/scan/in_scan_namespaces.sh
listeners=$BUILD/tests/tarvik-scan-listeners
scan=$BUILD/bench/tarvik-bench-scan

for layout in live10 refusing; do
    case $layout in
        live10) echo "== 10 hosts listening on port 80, 243 silent (target: sweep <= 11 s, CPU < 0.5 s)" ;;
        refusing) echo "== 253 hosts, all refusing (target: sweep at the 4 s minimum)" ;;
    esac
    for run in $(seq "$RUNS"); do
        printf 'run %s: ' "$run"
        bash "$ns_script" "$listeners" "$layout" "$scan" 10.213.77.37
    done
done
