#!/usr/bin/env bash
# Accuracy of Tarvik's internet test against the local speed-service stand-in on a shaped path,
# its latency under load against ping under the same kind of load, and the CPU cost per GB of
# its HTTP client over TLS against curl's. Prints figures and ratios; never fails on them.
# Run as root. Never reaches the public service: every run gets --service of the stand-in.
#
# 1. Accuracy, for each of RATES ("20mbit 100mbit 500mbit"), DELAY 5ms, TVK_ROUTER=1: the
#    stand-in in tvk-c on 10.77.1.2, `tarvik-cli internet` in tvk-a, then iperf3 tvk-a <-> tvk-c
#    (4 streams, both ways, receiver figure).
# 2. Bufferbloat at BLOAT_RATE (50mbit), DELAY, with a shallow (5ms) and a deep (250ms) router
#    queue; the stand-in's sockets use cubic. Reference in the same run: ping from tvk-a while
#    4 curl downloads from the stand-in run, then while 4 curl chunked uploads to it run.
# 3. CPU per GB over TLS on loopback: tarvik-bench-client against the stand-in, curl against it.
#
# Env: RATES, DELAY, BLOAT_RATE, BLOAT_QUEUES ("5ms 250ms"), GIB (4), TARVIK_BUILD_DIR, TVK_LAB.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
LAB=${TVK_LAB:-$ROOT/../shared/lab}
export TVK_STATE=${TVK_STATE:-/run/tvk-lab}
RATES=${RATES:-"20mbit 100mbit 500mbit"}
DELAY=${DELAY:-5ms}
BLOAT_RATE=${BLOAT_RATE:-50mbit}
BLOAT_QUEUES=${BLOAT_QUEUES:-"5ms 250ms"}
GIB=${GIB:-4}
FAR=10.77.1.2
CLI=$BUILD/src/tarvik-cli
STANDIN=$BUILD/tests/tarvik-speed-standin
BENCH_CLIENT=$BUILD/bench/tarvik-bench-client
lab() { bash "$LAB/lab.sh" "$@"; }
nsa() { ip netns exec tvk-a "$@"; }
say() { echo "$*" >&2; }

[ "$(id -u)" = 0 ] || { say "internet_accuracy.sh: run as root (network namespaces)"; exit 2; }
command -v iperf3 >/dev/null && command -v jq >/dev/null && command -v curl >/dev/null || lab deps
bash "$ROOT/scripts/build.sh" --target tarvik-cli tarvik-speed-standin tarvik-bench-client >/dev/null

WORK=$(mktemp -d /tmp/tarvik-internet-bench.XXXXXX)
# tarvik-cli keeps its agreement and settings here, never in the real user's files
export XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache
CERT_DIR=$WORK/cert CERT=$WORK/cert/cert.pem KEY=$WORK/cert/key.pem

standin_pid="" origin="" watch_pid="" iperf_pidfile=$WORK/iperf3.pid
load_pids=()
stop_pid() { # pid: TERM, then wait for it
    if [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; then kill -TERM "$1" 2>/dev/null || true; fi
    if [ -n "${1:-}" ]; then wait "$1" 2>/dev/null || true; fi
}
stop_standin() { stop_pid "$standin_pid"; standin_pid=""; origin=""; }
stop_iperf() {
    local p; p=$(cat "$iperf_pidfile" 2>/dev/null || true)
    if [ -n "$p" ] && [ "$(cat "/proc/$p/comm" 2>/dev/null)" = iperf3 ]; then kill -TERM "$p" || true; fi
    rm -f "$iperf_pidfile"
}
stop_loads() { local p; for p in "${load_pids[@]}"; do stop_pid "$p"; done; load_pids=(); }
cleanup() {
    stop_loads; stop_pid "$watch_pid"; stop_standin; stop_iperf
    lab down >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start_standin NETNS ADDR [stand-in options...]: sets standin_pid and origin. The first start
# makes the certificate (valid for ADDR, 127.0.0.1 and localhost); later ones reuse it.
start_standin() {
    local ns=$1 addr=$2; shift 2
    local log=$WORK/standin.log cert=(--cert "$CERT" --key "$KEY") run=()
    [ -f "$CERT" ] || cert=(--make-cert "$CERT_DIR")
    [ -n "$ns" ] && run=(ip netns exec "$ns")
    # ip netns exec runs the program in place: $! is the stand-in itself
    "${run[@]}" "$STANDIN" --address "$addr" "${cert[@]}" "$@" >"$log" 2>&1 &
    standin_pid=$!
    for _ in $(seq 100); do
        origin=$(sed -n 's/^origin //p' "$log")
        [ -n "$origin" ] && break
        kill -0 "$standin_pid" 2>/dev/null || { say "stand-in did not start: $(cat "$log")"; exit 1; }
        sleep 0.1
    done
    [ -n "$origin" ] || { say "stand-in printed no origin: $(cat "$log")"; exit 1; }
    [ -f "$CERT" ] || { say "stand-in made no certificate: $(cat "$log")"; exit 1; }
}

# One internet test in tvk-a against the stand-in; prints its JSON line.
run_tarvik() {
    local out
    out=$(nsa "$CLI" internet --service "$origin" --cacert "$CERT" --json --agree 2>"$WORK/cli.err" | tail -1) || true
    if [ "$(jq -r '.phase // "none"' <<<"$out" 2>/dev/null)" != "done" ]; then
        say "tarvik-cli internet did not finish: ${out:-no output} $(cat "$WORK/cli.err")"
    fi
    [ -n "$out" ] || out='{}'
    echo "$out"
}

# Congestion control of the TCP connections to the stand-in's port, sampled every 0.5 s in
# tvk-a (the client's sockets: they send the uploads) and tvk-c (the stand-in's: they send the
# downloads), until cc_watch_stop; that sets cc_seen to "tvk-a NAMES, tvk-c NAMES".
cc_watch_start() {
    local port=${origin##*:}
    : >"$WORK/cc-a"; : >"$WORK/cc-c"
    (
        while :; do
            for ns in a c; do
                ip netns exec "tvk-$ns" ss -tinH state established "( sport = :$port or dport = :$port )" 2>/dev/null |
                    grep -oE '^[[:space:]]+(bbr|cubic|reno|bic|htcp|vegas|westwood|dctcp)\b' |
                    tr -d '[:space:]\n' >>"$WORK/cc-$ns" || true
                echo >>"$WORK/cc-$ns"
            done
            sleep 0.5
        done
    ) &
    watch_pid=$!
}
cc_watch_stop() {
    stop_pid "$watch_pid"; watch_pid=""
    local ns names out=()
    for ns in a c; do
        names=$(grep -oE 'bbr|cubic|reno|bic|htcp|vegas|westwood|dctcp' "$WORK/cc-$ns" | sort | uniq -c |
            awk '{ printf "%s%s(%d)", (NR > 1 ? "+" : ""), $2, $1 }')
        out+=("tvk-$ns ${names:-none}")
    done
    cc_seen="${out[0]}, ${out[1]}"
}

# Packets tbf dropped so far on tvk-b's two shaped interfaces: "c->a a->c".
drops() {
    local dev
    for dev in tvk-vb tvk-vbc; do
        ip netns exec tvk-b tc -s qdisc show dev "$dev" | sed -n 's/.*(dropped \([0-9]*\),.*/\1/p' | head -1
    done | paste -sd' '
}
drops_since() { # "c->a a->c" before -> "dl/ul" dropped since
    local now; now=$(drops)
    awk -v b="$1" -v n="$now" 'BEGIN { split(b, x, " "); split(n, y, " "); printf "%d/%d", y[1] - x[1], y[2] - x[2] }'
}

# iperf3 tvk-a -> tvk-c (4 streams, 10 s); receiver Mbit/s. Extra args, e.g. -R, to the client.
iperf_recv() {
    nsa iperf3 -c "$FAR" -t 10 -P 4 --json "$@" >"$WORK/iperf.json" || true
    jq -e '.error' "$WORK/iperf.json" >/dev/null 2>&1 && { say "iperf3: $(jq -r .error "$WORK/iperf.json")"; echo 0; return; }
    jq '.end.sum_received.bits_per_second / 1e6' "$WORK/iperf.json"
}

to_mbit() { awk -v s="$1" 'BEGIN { n = s; sub(/[a-z]+$/, "", n); u = substr(s, length(n) + 1);
  f = (u == "gbit") ? 1000 : (u == "kbit" ? 0.001 : 1); print n * f }'; }

# Median RTT (ms) of `ping` output in FILE, leaving out replies with icmp_seq <= SKIP.
ping_median() {
    sed -n 's/.*icmp_seq=\([0-9]*\) .*time=\([0-9.]*\) ms.*/\1 \2/p' "$1" |
        awk -v skip="$2" '$1 > skip { print $2 }' | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "null"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ping from tvk-a to the far host, 50 x 0.2 s, while 4 curl processes load the path in one
# direction (dl | ul); the first 2 s (10 replies) are ramp-up and left out. Sets loaded_median.
LOAD_SECS=12
loaded_ping() {
    local dir=$1 mbit=$2 i bytes
    # enough bytes for 14 s at the full rate, so the load outlasts the 10 s of pings
    bytes=$(awk -v m="$mbit" 'BEGIN { printf "%.0f", m * 1e6 / 8 * 14 / 4 }')
    for i in 1 2 3 4; do
        if [ "$dir" = dl ]; then
            nsa curl -s --cacert "$CERT" --max-time "$LOAD_SECS" -o /dev/null "$origin/__down?bytes=$bytes" &
        else
            nsa curl -s --cacert "$CERT" --max-time "$LOAD_SECS" -o /dev/null -T - \
                -H 'Transfer-Encoding: chunked' -H 'Expect:' "$origin/__up" < <(head -c "$bytes" /dev/zero) &
        fi
        load_pids+=($!)
    done
    nsa ping -n -c 50 -i 0.2 "$FAR" >"$WORK/ping-$dir" 2>&1 || true
    for i in "${load_pids[@]}"; do wait "$i" 2>/dev/null || true; done
    load_pids=()
    loaded_median=$(ping_median "$WORK/ping-$dir" 10)
}

# ---------------------------------------------------------------------------------------------
rows=() drop_rows=()
for rate in $RATES; do
    say "== accuracy: $rate, delay $DELAY, router queue"
    TVK_ROUTER=1 lab up "$rate" "$DELAY" >/dev/null
    start_standin tvk-c "$FAR"
    d0=$(drops)
    result=$(run_tarvik)
    d_tarvik=$(drops_since "$d0")
    stop_standin
    say "tarvik: $result"
    ip netns exec tvk-c iperf3 -s -B "$FAR" -D -I "$iperf_pidfile" --logfile "$WORK/iperf3-server.log"
    for _ in $(seq 50); do ip netns exec tvk-c ss -ltnH "sport = :5201" | grep -q LISTEN && break; sleep 0.1; done
    d0=$(drops); ip_ul=$(iperf_recv); d_iul=$(drops_since "$d0")       # tvk-a sends: upload
    d0=$(drops); ip_dl=$(iperf_recv -R); d_idl=$(drops_since "$d0")    # tvk-c sends: download
    stop_iperf
    say "iperf3: dl $ip_dl ul $ip_ul Mbit/s"
    r=$(to_mbit "$rate")
    rows+=("$(jq -r --arg r "$r" --arg idl "$ip_dl" --arg iul "$ip_ul" '
        def n: if type == "number" then . else 0 end;
        def q(a; b): if b > 0 then a / b else 0 end;
        ($r|tonumber) as $R | ($idl|tonumber) as $IDL | ($iul|tonumber) as $IUL |
        (.dl_mbps|n) as $D | (.ul_mbps|n) as $U |
        "\($R) \($D) \($U) \($IDL) \($IUL) \(q($D;$R)) \(q($U;$R)) \(q($D;$IDL)) \(q($U;$IUL)) \(.ping_ms|n) \(.jitter_ms|n) \(.upload_accounting|n)"' <<<"$result")")
    drop_rows+=("$r $d_tarvik $d_idl $d_iul")
done

echo
echo "Accuracy through a router queue (tvk-a -> tvk-b -> tvk-c; tbf in tvk-b, delay $DELAY);"
echo "iperf3 figures are receiver goodput, 4 streams; target for Tarvik 0.97-1.03 x R"
printf '%8s | %9s %9s | %9s %9s | %6s %6s | %8s %8s | %7s %7s | %9s\n' \
    "R Mbit/s" "tarvik dl" "tarvik ul" "iperf dl" "iperf ul" "dl/R" "ul/R" "dl/iperf" "ul/iperf" \
    "ping ms" "jitter" "ul acct"
for row in "${rows[@]}"; do
    # shellcheck disable=SC2086
    printf '%8.0f | %9.1f %9.1f | %9.1f %9.1f | %6.3f %6.3f | %8.3f %8.3f | %7.2f %7.2f | %9.4f\n' $row
done
echo "packets dropped by tbf in tvk-b (download c->a / upload a->c):"
for row in "${drop_rows[@]}"; do
    read -r r dt dil diu <<<"$row"
    printf '  %5s Mbit/s: tarvik run %s, iperf3 -R %s, iperf3 %s\n' "$r" "$dt" "$dil" "$diu"
done

# ---------------------------------------------------------------------------------------------
bloat_rows=() cc_rows=()
bmbit=$(to_mbit "$BLOAT_RATE")
for depth in $BLOAT_QUEUES; do
    say "== bufferbloat: $BLOAT_RATE, delay $DELAY, router queue $depth, stand-in cubic"
    TVK_ROUTER=1 TVK_TBF_LATENCY=$depth lab up "$BLOAT_RATE" "$DELAY" >/dev/null
    start_standin tvk-c "$FAR" --congestion cubic
    cc_watch_start
    d0=$(drops)
    result=$(run_tarvik)
    d_tarvik=$(drops_since "$d0")
    cc_watch_stop; cc_tarvik=$cc_seen
    say "tarvik: $result"
    nsa ping -n -c 20 -i 0.2 "$FAR" >"$WORK/ping-idle" 2>&1 || true
    p_idle=$(ping_median "$WORK/ping-idle" 0)
    cc_watch_start
    d0=$(drops); loaded_ping dl "$bmbit"; p_dl=$loaded_median; d_rdl=$(drops_since "$d0")
    d0=$(drops); loaded_ping ul "$bmbit"; p_ul=$loaded_median; d_rul=$(drops_since "$d0")
    cc_watch_stop; cc_ref=$cc_seen
    stop_standin
    say "ping medians: idle $p_idle, download $p_dl, upload $p_ul"
    bloat_rows+=("$(jq -r --arg q "$depth" --arg pi "$p_idle" --arg pd "$p_dl" --arg pu "$p_ul" '
        def n: if type == "number" then . else 0 end;
        def q(a; b): if b > 0 then a / b else 0 end;
        ($pi|tonumber? // 0) as $PI | ($pd|tonumber? // 0) as $PD | ($pu|tonumber? // 0) as $PU |
        (.latency_ms.idle|n) as $TI | (.latency_ms.download|n) as $TD | (.latency_ms.upload|n) as $TU |
        "\($q) \(.grade // "-") \(.bloat_ms|n) \($TI) \($TD) \($TU) \($PI) \($PD) \($PU) \(q($TI;$PI)) \(q($TD;$PD)) \(q($TU;$PU)) \($TD - $PD) \($TU - $PU) \(.dl_mbps|n) \(.ul_mbps|n)"' <<<"$result")")
    cc_rows+=("$depth|$cc_tarvik|$cc_ref|$d_tarvik|$d_rdl|$d_rul")
done

echo
echo "Latency under load at $BLOAT_RATE, delay $DELAY, router queue depth as given (tbf latency);"
echo "stand-in sockets (download senders) cubic. Reference: ping from tvk-a, medians, the first"
echo "2 s of each load left out, under 4 curl downloads and then 4 curl chunked uploads."
echo "Target: loaded medians within 15% (or 5 ms) of the reference; deep queue D/F, shallow A/B."
printf '%6s | %5s %7s | %23s | %23s | %20s | %15s | %11s\n' "queue" "grade" "bloat" \
    "tarvik idle / dl / ul" "ping idle / dl / ul" "tarvik/ping i/d/u" "tarvik-ping d/u" "Mbit/s d/u"
for row in "${bloat_rows[@]}"; do
    # shellcheck disable=SC2086
    printf '%6s | %5s %7.1f | %7.1f %7.1f %7.1f | %7.1f %7.1f %7.1f | %6.2f %6.2f %6.2f | %7.1f %7.1f | %5.1f %5.1f\n' $row
done
echo "congestion control of the connections to the stand-in (samples), and tbf drops (dl/ul):"
for row in "${cc_rows[@]}"; do
    IFS='|' read -r depth cct ccr dt drd dru <<<"$row"
    printf '  %6s: tarvik run: %s; drops %s\n' "$depth" "$cct" "$dt"
    printf '  %6s  reference: %s; drops under curl dl %s, under curl ul %s\n' "" "$ccr" "$drd" "$dru"
done
lab down >/dev/null

# ---------------------------------------------------------------------------------------------
echo
echo "Client CPU per GB over TLS on loopback (stand-in on 127.0.0.1, same certificate, same bytes)"
start_standin "" 127.0.0.1
"$BENCH_CLIENT" --service "$origin" --cacert "$CERT" "$GIB" |
    awk '{ printf "tarvik client %-8s %6.3f GB  %6.3f s CPU  %6.3f s/GB\n", $1, $2, $5, $5 / $2 }'
zero=$WORK/zero; truncate -s "${GIB}G" "$zero"
curl_cpu() { bash -c "$1 >/dev/null; times" | tail -1 | awk '{ split($1, u, "m"); split($2, s, "m"); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }'; }
dl=$(curl_cpu "for i in \$(seq $GIB); do curl -s --cacert '$CERT' -o /dev/null '$origin/__down?bytes=1073741824'; done")
ul=$(curl_cpu "curl -s --cacert '$CERT' -o /dev/null -T '$zero' -H 'Transfer-Encoding: chunked' -H 'Expect:' '$origin/__up'")
stop_standin
gb=$(awk -v g="$GIB" 'BEGIN { print g * 1.073741824 }')
awk -v c="$dl" -v g="$gb" 'BEGIN { printf "curl          %-8s %6.3f GB  %6.3f s CPU  %6.3f s/GB\n", "download", g, c, c / g }'
awk -v c="$ul" -v g="$gb" 'BEGIN { printf "curl          %-8s %6.3f GB  %6.3f s CPU  %6.3f s/GB\n", "upload", g, c, c / g }'
