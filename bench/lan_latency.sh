#!/usr/bin/env bash
# Latency under load on the LAN as Tarvik measures it, against ping(8) run alongside an iperf3
# load in the same run, with the far host behind the lab's router (TVK_ROUTER=1: a Tarvik server
# in tvk-c, the client in tvk-a) and both ends sending with cubic, as most desktops do (the
# machine's default, BBR, keeps a router queue short). For each router queue in QUEUES:
#   - ping(8) idle, then beside iperf3 with 4 streams downloading (c->a) and uploading (a->c);
#   - tarvik-cli test --json: its latency idle and under each load, grade and RPM;
#   - PAIRS pairs of one LAN test with the latency probes and one without (the same runner,
#     tarvik-bench-lan-latency), in alternating order: the throughput the probes cost.
# Prints figures; never fails on them. Run it holding the lab (it brings the lab up and down).
# Defaults: RATE=50mbit DELAY=5ms QUEUES="5ms 250ms" PAIRS=2.
#
# Measured 2026-12-18 (50mbit, 5 ms, medians in ms; ping(8) beside iperf3 / tarvik-cli test):
#   queue 5ms:   download 28.4 / 30.0, upload 29.1 / 29.2, grade A, 1986 RPM; throughput with
#                probes / without 0.985 (dl) and 1.003 (ul) over 2 pairs, one low run with
#                probes; over 4 pairs 1.000 and 1.003 (download 28.6 / 29.3, upload 28.8 / 29.1)
#   queue 250ms: download 235 / 230, upload 242 / 228, grade F, 273 RPM; throughput 1.000, 1.000
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
LAB=${TVK_LAB:-$ROOT/../shared/lab}
export TVK_STATE=${TVK_STATE:-/run/tvk-lab}
RATE=${RATE:-50mbit}
DELAY=${DELAY:-5ms}
QUEUES=${QUEUES:-"5ms 250ms"}
PAIRS=${PAIRS:-2}
CLI=$BUILD/src/tarvik-cli
RUNNER=$BUILD/bench/tarvik-bench-lan-latency
FAR=10.77.1.2
lab() { bash "$LAB/lab.sh" "$@"; }

command -v iperf3 >/dev/null && command -v jq >/dev/null || lab deps
if [ -z "${TARVIK_NO_BUILD:-}" ]; then
    bash "$ROOT/scripts/build.sh" --target tarvik-cli tarvik-bench-lan-latency >/dev/null
fi

work=$(mktemp -d)
gcc -shared -fPIC -O2 -o "$work/tcp_congestion.so" "$ROOT/bench/tcp_congestion.c" -ldl
cubic=(env LD_PRELOAD="$work/tcp_congestion.so" TVK_CONGESTION=cubic)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    lab down >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# median of numbers, one per line
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "null"; else if (NR % 2) printf "%.2f\n", v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# round trips (ms) of COUNT pings from tvk-a to the far host, 200 ms apart
pings() { ip netns exec tvk-a ping -n -c "$1" -i 0.2 "$FAR" | sed -n 's/.*time=\([0-9.]*\) ms/\1/p'; }
# ping beside an iperf3 load with 4 cubic streams (extra arguments: -R for c->a), after 2 s of it
ping_under_load() {
    ip netns exec tvk-a "${cubic[@]}" iperf3 -c "$FAR" -P 4 -t 14 -C cubic "$@" >/dev/null &
    local load=$!
    sleep 2
    pings 50 | median
    wait "$load" || true
}

rows=()
for queue in $QUEUES; do
    echo "== router queue $queue" >&2
    TVK_ROUTER=1 TVK_TBF_LATENCY=$queue lab up "$RATE" "$DELAY" >/dev/null
    mkdir -p "$work/$queue"
    ip netns exec tvk-c "${cubic[@]}" XDG_DATA_HOME="$work/$queue/data" \
        XDG_CONFIG_HOME="$work/$queue/config" "$CLI" serve --name lab >/dev/null 2>&1 &
    serve=$!
    ip netns exec tvk-c "${cubic[@]}" iperf3 -s -B "$FAR" >/dev/null 2>&1 &
    iperf=$!
    pids+=("$serve" "$iperf")
    for _ in $(seq 50); do
        ip netns exec tvk-a curl -s -o /dev/null -m 1 "http://$FAR:52520/api/info" && break
        sleep 0.1
    done

    ping_idle=$(pings 20 | median)
    ping_dl=$(ping_under_load -R)
    ping_ul=$(ping_under_load)
    echo "   ping idle $ping_idle, beside iperf3 download $ping_dl, upload $ping_ul" >&2

    ip netns exec tvk-a "${cubic[@]}" XDG_DATA_HOME="$work/$queue/data-a" \
        XDG_CONFIG_HOME="$work/$queue/config-a" "$CLI" test "http://$FAR:52520" --json |
        tail -1 >"$work/$queue/cli.json"
    echo "   tarvik-cli: $(cat "$work/$queue/cli.json")" >&2

    : >"$work/$queue/with.jsonl"
    : >"$work/$queue/without.jsonl"
    for pair in $(seq "$PAIRS"); do
        order=("with" "without")
        [ $((pair % 2)) -eq 0 ] && order=("without" "with")
        for kind in "${order[@]}"; do
            flag=()
            [ "$kind" = without ] && flag=(--no-probes)
            ip netns exec tvk-a "${cubic[@]}" "$RUNNER" "http://$FAR:52520" "${flag[@]}" \
                >>"$work/$queue/$kind.jsonl" || echo "   a $kind-probes run failed" >&2
        done
    done
    echo "   with probes:    $(jq -c '[.dl_mbps, .ul_mbps, .latency_ms.download, .latency_ms.upload, .grade]' "$work/$queue/with.jsonl" | tr '\n' ' ')" >&2
    echo "   without probes: $(jq -c '[.dl_mbps, .ul_mbps]' "$work/$queue/without.jsonl" | tr '\n' ' ')" >&2

    mean() { jq -s "map($1) | add / length" "$2"; }
    rows+=("$(jq -r --arg q "$queue" --arg pi "$ping_idle" --arg pd "$ping_dl" --arg pu "$ping_ul" \
        --argjson wdl "$(mean .dl_mbps "$work/$queue/with.jsonl")" \
        --argjson wul "$(mean .ul_mbps "$work/$queue/with.jsonl")" \
        --argjson odl "$(mean .dl_mbps "$work/$queue/without.jsonl")" \
        --argjson oul "$(mean .ul_mbps "$work/$queue/without.jsonl")" '
        def f: if . == null then "-" else (. * 10 | round / 10 | tostring) end;
        def diff(t; p): if t == null or (p | tonumber) == 0 then "-"
            else ((t - (p | tonumber)) | (. * 10 | round / 10 | tostring)) + " (" +
                 ((t / (p | tonumber) - 1) * 100 | round | tostring) + " %)" end;
        [$q, $pi, (.latency_ms.idle | f), $pd, (.latency_ms.download | f),
         diff(.latency_ms.download; $pd), $pu, (.latency_ms.upload | f),
         diff(.latency_ms.upload; $pu), (.grade // "-"), (.rpm | if . == null then "-" else round | tostring end),
         ($wdl * 100 | round / 100 | tostring) + " / " + ($odl * 100 | round / 100 | tostring),
         ($wdl / $odl * 1000 | round / 1000 | tostring),
         ($wul * 100 | round / 100 | tostring) + " / " + ($oul * 100 | round / 100 | tostring),
         ($wul / $oul * 1000 | round / 1000 | tostring)] | @tsv' "$work/$queue/cli.json")")

    for pid in "$serve" "$iperf"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    pids=()
    lab down >/dev/null
done

echo
echo "Link $RATE, delay $DELAY, through the lab's router (tvk-a <-> tvk-c), cubic at both ends."
echo "Latency: medians in ms; ping(8) beside iperf3 (4 streams), Tarvik from tarvik-cli test."
echo "Throughput: mean Mbps of $PAIRS runs with the latency probes / $PAIRS without, and the ratio."
{
    printf 'queue\tping idle\ttarvik idle\tping dl\ttarvik dl\tdiff dl\tping ul\ttarvik ul\tdiff ul\tgrade\tRPM\tdl with/without\tratio\tul with/without\tratio\n'
    printf '%s\n' "${rows[@]}"
} | column -t -s $'\t'
