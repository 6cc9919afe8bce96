#!/usr/bin/env bash
# The device scanner against nmap on the same /24, in the same run: two network namespaces of
# this script's own (never any other network). For each layout and run, the scanning namespace's
# neighbour table is emptied, then tarvik-bench-scan (the scanner alone), `tarvik-cli scan
# --json` (what a person waits for, start-up and mDNS included) and `nmap -n -T4 -p
# 80,443,22,445,52520` (as root: raw ARP and SYN probes) scan it one after the other, the order
# alternating from run to run. Prints each one's time and the devices with open ports that the
# scanner and nmap found, then the medians and their ratios. Layouts (tests/scan/in_scan_namespaces.sh): bench12 (12 live addresses, 3 of them
# dropping all TCP, 4 with open ports) and refusing (all 253 other addresses refuse everything).
# Installs nmap with apt-get when it is missing. Prints figures; never fails on them.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
RUNS=${RUNS:-5}
LAYOUTS=${LAYOUTS:-bench12 refusing}
if ! command -v nmap >/dev/null; then
    apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends nmap >/dev/null
fi
bash "$ROOT/scripts/build.sh" --target tarvik-bench-scan tarvik-cli tarvik-scan-listeners >/dev/null
ns_script=$ROOT/tests/scan/in_scan_namespaces.sh
listeners=$BUILD/tests/tarvik-scan-listeners
scan=$BUILD/bench/tarvik-bench-scan
cli=$BUILD/src/tarvik-cli
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs inside the scanning namespace: both scanners, each from an empty neighbour table.
one_run() {
    local first=$1
    local tools=(tarvik tarvik-cli nmap)
    [ "$first" = nmap ] && tools=(nmap tarvik-cli tarvik)
    for tool in "${tools[@]}"; do
        ip neigh flush all
        local start end
        start=$(date +%s.%N)
        if [ "$tool" = tarvik ]; then
            "$scan" 10.213.77.37 >"$out/tarvik.txt"
        elif [ "$tool" = tarvik-cli ]; then
            XDG_CONFIG_HOME=$out/config XDG_DATA_HOME=$out/data "$cli" scan --json >/dev/null
        else
            nmap -n -T4 -p 80,443,22,445,52520 10.213.77.0/24 -oG "$out/nmap.gnmap" >/dev/null
        fi
        end=$(date +%s.%N)
        echo "$tool $(echo "$end - $start" | bc)"
    done
    # The devices each found, this device left out: address[open ports] (nmap lists its ports
    # ascending, as tarvik does).
    sed -n 's/^found: //p' "$out/tarvik.txt" | tr ' ' '\n' | sed '/^$/d' | sort -V | tr '\n' ' ' \
        | sed 's/^/tarvik_found /'
    echo
    awk '/^Host: / {
            ip = $2; up[ip] = 1;
            if (match($0, /Ports: [^\t]*/)) {
                n = split(substr($0, RSTART + 7, RLENGTH - 7), list, ", ");
                for (i = 1; i <= n; i++) {
                    split(list[i], f, "/");
                    if (f[2] == "open") open[ip] = open[ip] (open[ip] == "" ? "" : ",") f[1];
                }
            }
         }
         END { for (ip in up) if (ip != "10.213.77.37") printf "%s[%s]\n", ip, open[ip] }' "$out/nmap.gnmap" | sort -V | tr '\n' ' ' | sed 's/^/nmap_found /'
    echo
    grep -m1 '^sweep_s' "$out/tarvik.txt" | sed 's/^/tarvik_detail /'
}
export -f one_run
export scan cli out

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

for layout in $LAYOUTS; do
    case $layout in
        bench12) echo "== bench12: 12 live addresses (4 with open ports, 5 refusing, 3 dropping all TCP), 241 silent" ;;
        refusing) echo "== refusing: all 253 other addresses live and refusing every port" ;;
    esac
    : >"$out/times"
    for run in $(seq "$RUNS"); do
        first=tarvik
        [ $((run % 2)) -eq 0 ] && first=nmap
        result=$(bash "$ns_script" "$listeners" "$layout" bash -c "one_run $first")
        echo "run $run:"
        echo "$result" | awk '$1 ~ /^(tarvik|tarvik-cli|nmap|tarvik_detail)$/ {print "  " $0}'
        tarvik_found=$(echo "$result" | sed -n 's/^tarvik_found //p')
        nmap_found=$(echo "$result" | sed -n 's/^nmap_found //p')
        count=$(echo "$tarvik_found" | wc -w)
        if [ "$tarvik_found" = "$nmap_found" ]; then
            echo "  both found the same $count devices and open ports"
        else
            echo "  the devices differ"
        fi
        if [ "$tarvik_found" != "$nmap_found" ] || [ "$count" -le 20 ]; then
            echo "  tarvik: $tarvik_found"
            echo "  nmap:   $nmap_found"
        fi
        echo "$result" | awk '$1 ~ /^(tarvik|tarvik-cli|nmap)$/ {print $1, $2}' >>"$out/times"
    done
    tarvik_median=$(awk '$1 == "tarvik" {print $2}' "$out/times" | median)
    cli_median=$(awk '$1 == "tarvik-cli" {print $2}' "$out/times" | median)
    nmap_median=$(awk '$1 == "nmap" {print $2}' "$out/times" | median)
    printf 'median: scanner %.2f s, tarvik-cli scan %.2f s, nmap %.2f s; scanner / nmap = %.2f, tarvik-cli / nmap = %.2f\n' \
        "$tarvik_median" "$cli_median" "$nmap_median" \
        "$(echo "$tarvik_median / $nmap_median" | bc -l)" "$(echo "$cli_median / $nmap_median" | bc -l)"
done
