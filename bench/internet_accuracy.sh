#!/usr/bin/env bash
# Accuracy of Tarvik's internet test against the local speed-service stand-in on a shaped path,
# its latency under load against ping under the same kind of load, and the CPU cost per GB of
# its HTTP client over TLS against curl's. Prints figures and ratios; never fails on them.
# Run as root. Never reaches the public service: every run gets --service of the stand-in.
#
# 1. Accuracy, for each of RATES ("20mbit 100mbit 500mbit"), DELAY 5ms, TVK_ROUTER=1: the
#    stand-in in tvk-c on 10.77.1.2, `tarvik-cli internet` in tvk-a, then iperf3 tvk-a <-> tvk-c
#    (4 streams, both ways, receiver figure). Beside it, what crossed the router in Tarvik's
#    counted windows and in iperf3's (tvk-b's byte counters), the host's CPU load and tbf drops.
# 2. Bufferbloat at BLOAT_RATE (50mbit), DELAY, with a shallow (5ms) and a deep (250ms) router
#    queue; the stand-in's sockets use cubic. Reference in the same run: ping from tvk-a while
#    4 curl downloads from the stand-in run, then while 4 curl chunked uploads to it run. Beside
#    it, ping running alongside Tarvik's own run, the router's queueing delay (tbf backlog) under
#    both loads, and the congestion control the connections used (ss).
# 3. CPU per GB over TLS on loopback: tarvik-bench-client against the stand-in, curl against it.
#
# Env: RATES, DELAY, BLOAT_RATE, BLOAT_QUEUES ("5ms 250ms"), GIB (4), TARVIK_BUILD_DIR, TVK_LAB;
# IPERF_OMIT=1.5 leaves iperf3's first 1.5 s out and measures the 10 s after, the span Tarvik
# counts (with BBR, the 10 s min-RTT probe of 4 flows started together then falls in both);
# KEEP_WORK=1 keeps the raw samples (router counters, pings, JSON) in the temporary directory.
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
IPERF_OMIT=${IPERF_OMIT:-0}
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

standin_pid="" origin="" watch_pid="" mon_pid="" ping_pid="" iperf_pidfile=$WORK/iperf3.pid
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
    stop_loads; stop_pid "$ping_pid"; stop_pid "$watch_pid"; stop_pid "$mon_pid"; stop_standin; stop_iperf
    lab down >/dev/null 2>&1 || true
    if [ "${KEEP_WORK:-0}" = 1 ]; then say "kept $WORK"; else rm -rf "$WORK"; fi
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

# The path as tvk-b sees it, every 0.1 s until mon_stop, into $WORK/mon-NAME: time, bytes sent
# on tvk-vb (c->a, downloads) and tvk-vbc (a->c, uploads), the host's busy and idle CPU jiffies
# and, with WITH_TC=1, the two tbf backlogs in bytes. The byte counters count GSO-sized packets
# with one header each, so they run close to TCP goodput: compare them with each other.
# shellcheck disable=SC2016  # expanded by the bash in tvk-b
MON_LOOP='while :; do
  read -r a </sys/class/net/tvk-vb/statistics/tx_bytes
  read -r b </sys/class/net/tvk-vbc/statistics/tx_bytes
  read -r _ u n s i w q sq st _ </proc/stat
  bl="0 0"
  if [ "$1" = 1 ]; then
    bl=$( { tc -s qdisc show dev tvk-vb; tc -s qdisc show dev tvk-vbc; } | sed -n "s/^ *backlog \([0-9]*\)b.*/\1/p" | paste -sd" ")
  fi
  echo "$EPOCHREALTIME $a $b $((u + n + s + q + sq + st)) $((i + w)) $bl"
  sleep 0.1
done'
mon_start() { # NAME WITH_TC
    ip netns exec tvk-b bash -c "$MON_LOOP" monitor "$2" >"$WORK/mon-$1" &
    mon_pid=$!
}
mon_stop() { stop_pid "$mon_pid"; mon_pid=""; }
# Per interval of $WORK/mon-NAME: mid time, c->a and a->c Mbit/s, host CPU busy %, and the
# queueing delay the two backlogs make at RATE Mbit/s (ms).
mon_rates() { # NAME RATE
    awk -v r="$2" 'NR > 1 && $1 > t { dt = $1 - t; tot = ($4 - bu) + ($5 - id)
        printf "%.3f %.2f %.2f %.1f %.2f %.2f\n", (t + $1) / 2, ($2 - a) * 8 / dt / 1e6,
            ($3 - b) * 8 / dt / 1e6, (tot > 0 ? 100 * ($4 - bu) / tot : 0), $6 * 8 / r / 1e3, $7 * 8 / r / 1e3 }
        { t = $1; a = $2; b = $3; bu = $4; id = $5 }' "$WORK/mon-$1"
}
# "START END" of the stretch (first to last interval) where column COL (2 = c->a, 3 = a->c) of
# the rates ran above 30% of RATE; "0 0" when it never did.
load_span() { # NAME RATE COL
    mon_rates "$1" "$2" | awk -v r="$2" -v c="$3" '$c > 0.3 * r { if (s == "") s = $1; e = $1 }
        END { if (s == "") print "0 0"; else print s, e }'
}
# Mbit/s that crossed tvk-b in direction COL (2 = c->a, 3 = a->c) between times T0 and T1.
span_rate() { # NAME COL T0 T1
    awk -v c="$2" -v t0="$3" -v t1="$4" '$1 >= t0 && $1 <= t1 { if (f == "") { f = $1; fb = $c } l = $1; lb = $c }
        END { if (l > f) printf "%.2f\n", (lb - fb) * 8 / (l - f) / 1e6; else print 0 }' "$WORK/mon-$1"
}
# Median and mean of column COL of the rates between T0 and T1.
span_median() { # NAME RATE COL T0 T1
    mon_rates "$1" "$2" | awk -v c="$3" -v t0="$4" -v t1="$5" '$1 >= t0 && $1 <= t1 { print $c }' | median
}
span_mean() { # NAME RATE COL T0 T1
    mon_rates "$1" "$2" | awk -v c="$3" -v t0="$4" -v t1="$5" '$1 >= t0 && $1 <= t1 { s += $c; n++ }
        END { if (n) printf "%.1f\n", s / n; else print 0 }'
}
plus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", a + b }'; }  # times are epoch seconds
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "null"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# Median RTT (ms) of `ping -D` output in FILE for replies sent between T0 and T1 (epoch s).
ping_median_between() { # FILE T0 T1
    sed -n 's/^\[\([0-9.]*\)\].*time=\([0-9.]*\) ms.*/\1 \2/p' "$1" |
        awk -v t0="$2" -v t1="$3" '{ sent = $1 - $2 / 1000 } sent >= t0 && sent <= t1 { print $2 }' | median
}

# iperf3 tvk-a -> tvk-c (4 streams, 10 s, after IPERF_OMIT s left out); receiver Mbit/s. Extra
# args, e.g. -R, to the client.
iperf_recv() {
    local omit=()
    [ "$IPERF_OMIT" = 0 ] || omit=(-O "$IPERF_OMIT")
    nsa iperf3 -c "$FAR" -t 10 "${omit[@]}" -P 4 --json "$@" >"$WORK/iperf.json" || true
    jq -e '.error' "$WORK/iperf.json" >/dev/null 2>&1 && { say "iperf3: $(jq -r .error "$WORK/iperf.json")"; echo 0; return; }
    jq '.end.sum_received.bits_per_second / 1e6' "$WORK/iperf.json"
}

to_mbit() { awk -v s="$1" 'BEGIN { n = s; sub(/[a-z]+$/, "", n); u = substr(s, length(n) + 1);
  f = (u == "gbit") ? 1000 : (u == "kbit" ? 0.001 : 1); print n * f }'; }

# Median RTT (ms) of `ping` output in FILE, leaving out replies with icmp_seq <= SKIP.
ping_median() {
    sed -n 's/.*icmp_seq=\([0-9]*\) .*time=\([0-9.]*\) ms.*/\1 \2/p' "$1" |
        awk -v skip="$2" '$1 > skip { print $2 }' | median
}

# ping from tvk-a to the far host, 50 x 0.2 s, while 4 curl processes load the path in one
# direction (dl | ul); the first 2 s (10 replies) are ramp-up and left out. Sets loaded_median.
LOAD_SECS=12
CURL_FIGURES='%{size_download} %{size_upload} %{time_total} %{exitcode}\n'
loaded_ping() { # dl|ul MBIT; files are named after $tag
    local dir=$1 mbit=$2 i bytes
    # each stream gets enough bytes for 14 s at the full rate, so that all four last until
    # --max-time ends them, past the 10 s of pings, however unevenly they share the link
    bytes=$(awk -v m="$mbit" 'BEGIN { printf "%.0f", m * 1e6 / 8 * 14 }')
    # not through nsa(): a backgrounded function would give the PID of a subshell
    for i in 1 2 3 4; do
        if [ "$dir" = dl ]; then
            ip netns exec tvk-a curl -s --cacert "$CERT" --max-time "$LOAD_SECS" -o /dev/null -w "$CURL_FIGURES" \
                "$origin/__down?bytes=$bytes" >"$WORK/load-$dir-$tag-$i" &
        else
            ip netns exec tvk-a curl -s --cacert "$CERT" --max-time "$LOAD_SECS" -o /dev/null -w "$CURL_FIGURES" -T - \
                -H 'Transfer-Encoding: chunked' -H 'Expect:' "$origin/__up" >"$WORK/load-$dir-$tag-$i" \
                < <(head -c "$bytes" /dev/zero) &
        fi
        load_pids+=($!)
    done
    loaded_t0=$EPOCHREALTIME
    nsa ping -n -c 50 -i 0.2 "$FAR" >"$WORK/ping-$dir-$tag" 2>&1 || true
    for i in "${load_pids[@]}"; do wait "$i" 2>/dev/null || true; done
    load_pids=()
    loaded_median=$(ping_median "$WORK/ping-$dir-$tag" 10)
    # bytes moved / the longest transfer's time, all four together
    loaded_mbps=$(cat "$WORK/load-$dir-$tag"-? | awk '{ b += $1 + $2; if ($3 > t) t = $3 } END { printf "%.1f", (t > 0 ? b * 8 / t / 1e6 : 0) }')
}

# ---------------------------------------------------------------------------------------------
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) CPUs)"
rows=() diag_rows=()
iperf_skip=$(awk -v o="$IPERF_OMIT" 'BEGIN { print (o > 0 ? o : 1) }')
for rate in $RATES; do
    say "== accuracy: $rate, delay $DELAY, router queue"
    TVK_ROUTER=1 lab up "$rate" "$DELAY" >/dev/null
    r=$(to_mbit "$rate")
    start_standin tvk-c "$FAR"
    d0=$(drops); mon_start "tarvik-$rate" 0
    result=$(run_tarvik)
    mon_stop; d_tarvik=$(drops_since "$d0")
    stop_standin
    say "tarvik: $result"
    # what crossed the router in Tarvik's counted windows: from 1.5 s after each phase's first
    # byte to its end
    read -r ds de < <(load_span "tarvik-$rate" "$r" 2)
    read -r us ue < <(load_span "tarvik-$rate" "$r" 3)
    t_dl=$(span_rate "tarvik-$rate" 2 "$(plus "$ds" 1.5)" "$de")
    t_ul=$(span_rate "tarvik-$rate" 3 "$(plus "$us" 1.5)" "$ue")
    c_t=$(span_mean "tarvik-$rate" "$r" 4 "$ds" "$ue")
    ip netns exec tvk-c iperf3 -s -B "$FAR" -D -I "$iperf_pidfile" --logfile "$WORK/iperf3-server.log"
    for _ in $(seq 50); do ip netns exec tvk-c ss -ltnH "sport = :5201" | grep -q LISTEN && break; sleep 0.1; done
    d0=$(drops); mon_start "iperf-ul-$rate" 0
    ip_ul=$(iperf_recv)        # tvk-a sends: upload
    mon_stop; d_iul=$(drops_since "$d0")
    d0=$(drops); mon_start "iperf-dl-$rate" 0
    ip_dl=$(iperf_recv -R)     # tvk-c sends: download
    mon_stop; d_idl=$(drops_since "$d0")
    stop_iperf
    say "iperf3: dl $ip_dl ul $ip_ul Mbit/s"
    # iperf3's counted span: its first second left out, or what it omitted
    read -r ids ide < <(load_span "iperf-dl-$rate" "$r" 2)
    read -r ius iue < <(load_span "iperf-ul-$rate" "$r" 3)
    i_dl=$(span_rate "iperf-dl-$rate" 2 "$(plus "$ids" "$iperf_skip")" "$ide")
    i_ul=$(span_rate "iperf-ul-$rate" 3 "$(plus "$ius" "$iperf_skip")" "$iue")
    c_i=$(awk -v a="$(span_mean "iperf-dl-$rate" "$r" 4 "$ids" "$ide")" \
        -v b="$(span_mean "iperf-ul-$rate" "$r" 4 "$ius" "$iue")" 'BEGIN { printf "%.1f", (a + b) / 2 }')
    rows+=("$(jq -r --arg r "$r" --arg idl "$ip_dl" --arg iul "$ip_ul" '
        def n: if type == "number" then . else 0 end;
        def q(a; b): if b > 0 then a / b else 0 end;
        ($r|tonumber) as $R | ($idl|tonumber) as $IDL | ($iul|tonumber) as $IUL |
        (.dl_mbps|n) as $D | (.ul_mbps|n) as $U |
        "\($R) \($D) \($U) \($IDL) \($IUL) \(q($D;$R)) \(q($U;$R)) \(q($D;$IDL)) \(q($U;$IUL)) \(.ping_ms|n) \(.jitter_ms|n) \(.upload_accounting|n)"' <<<"$result")")
    diag_rows+=("$r $t_dl $i_dl $t_ul $i_ul $c_t $c_i $d_tarvik $d_idl $d_iul")
done

echo
echo "Accuracy through a router queue (tvk-a -> tvk-b -> tvk-c; tbf in tvk-b, delay $DELAY);"
echo "iperf3 figures are receiver goodput, 4 streams, 10 s (after ${IPERF_OMIT} s omitted); target"
echo "for Tarvik 0.97-1.03 x R"
printf '%8s | %9s %9s | %9s %9s | %6s %6s | %8s %8s | %7s %7s | %9s\n' \
    "R Mbit/s" "tarvik dl" "tarvik ul" "iperf dl" "iperf ul" "dl/R" "ul/R" "dl/iperf" "ul/iperf" \
    "ping ms" "jitter" "ul acct"
for row in "${rows[@]}"; do
    # shellcheck disable=SC2086
    printf '%8.0f | %9.1f %9.1f | %9.1f %9.1f | %6.3f %6.3f | %8.3f %8.3f | %7.2f %7.2f | %9.4f\n' $row
done
echo
echo "What crossed the router (tvk-b egress byte counters; they run close to goodput): in Tarvik's"
echo "counted windows (1.5 s after a phase's first byte to its end) and in iperf3's (first"
echo "${iperf_skip} s left out); host CPU busy meanwhile (all processes); packets tbf dropped (dl/ul)"
printf '%8s | %9s %9s %7s | %9s %9s %7s | %11s %11s | %8s %8s %8s\n' "R Mbit/s" "tarvik dl" "iperf dl" "ratio" \
    "tarvik ul" "iperf ul" "ratio" "cpu% tarvik" "cpu% iperf" "drops T" "iperf -R" "iperf"
for row in "${diag_rows[@]}"; do
    read -r r tdl idl tul iul ct ci dt dil diu <<<"$row"
    printf '%8.0f | %9.1f %9.1f %7.3f | %9.1f %9.1f %7.3f | %11.0f %11.0f | %8s %8s %8s\n' "$r" "$tdl" "$idl" \
        "$(awk -v a="$tdl" -v b="$idl" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$tul" "$iul" \
        "$(awk -v a="$tul" -v b="$iul" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$ct" "$ci" "$dt" "$dil" "$diu"
done

# ---------------------------------------------------------------------------------------------
bloat_rows=() along_rows=() cc_rows=()
bmbit=$(to_mbit "$BLOAT_RATE")
for depth in $BLOAT_QUEUES; do
    say "== bufferbloat: $BLOAT_RATE, delay $DELAY, router queue $depth, stand-in cubic"
    tag=$depth
    TVK_ROUTER=1 TVK_TBF_LATENCY=$depth lab up "$BLOAT_RATE" "$DELAY" >/dev/null
    start_standin tvk-c "$FAR" --congestion cubic
    # Tarvik's run, with ping and the router's queue watched alongside it
    cc_watch_start; mon_start "tarvik-$depth" 1
    ip netns exec tvk-a ping -D -n -i 0.2 "$FAR" >"$WORK/ping-along-$depth" 2>&1 &
    ping_pid=$!
    t_run=$EPOCHREALTIME
    d0=$(drops)
    result=$(run_tarvik)
    d_tarvik=$(drops_since "$d0")
    stop_pid "$ping_pid"; ping_pid=""; mon_stop
    cc_watch_stop; cc_tarvik=$cc_seen
    say "tarvik: $result"
    read -r ds de < <(load_span "tarvik-$depth" "$bmbit" 2)
    read -r us ue < <(load_span "tarvik-$depth" "$bmbit" 3)
    a_idle=$(ping_median_between "$WORK/ping-along-$depth" "$t_run" "$ds")
    a_dl=$(ping_median_between "$WORK/ping-along-$depth" "$ds" "$de")
    a_ul=$(ping_median_between "$WORK/ping-along-$depth" "$us" "$ue")
    q_dl=$(span_median "tarvik-$depth" "$bmbit" 5 "$ds" "$de")
    q_ul=$(span_median "tarvik-$depth" "$bmbit" 6 "$us" "$ue")
    # the reference loads
    nsa ping -n -c 20 -i 0.2 "$FAR" >"$WORK/ping-idle-$depth" 2>&1 || true
    p_idle=$(ping_median "$WORK/ping-idle-$depth" 0)
    cc_watch_start; mon_start "ref-$depth" 1
    d0=$(drops); loaded_ping dl "$bmbit"; p_dl=$loaded_median; t_rdl=$loaded_t0; m_rdl=$loaded_mbps; d_rdl=$(drops_since "$d0")
    d0=$(drops); loaded_ping ul "$bmbit"; p_ul=$loaded_median; t_rul=$loaded_t0; m_rul=$loaded_mbps; d_rul=$(drops_since "$d0")
    mon_stop; cc_watch_stop; cc_ref=$cc_seen
    stop_standin
    rq_dl=$(span_median "ref-$depth" "$bmbit" 5 "$(plus "$t_rdl" 2)" "$(plus "$t_rdl" 10)")
    rq_ul=$(span_median "ref-$depth" "$bmbit" 6 "$(plus "$t_rul" 2)" "$(plus "$t_rul" 10)")
    say "ping medians: idle $p_idle, download $p_dl, upload $p_ul; alongside Tarvik: $a_idle $a_dl $a_ul"
    bloat_rows+=("$(jq -r --arg q "$depth" --arg pi "$p_idle" --arg pd "$p_dl" --arg pu "$p_ul" '
        def n: if type == "number" then . else 0 end;
        def q(a; b): if b > 0 then a / b else 0 end;
        ($pi|tonumber? // 0) as $PI | ($pd|tonumber? // 0) as $PD | ($pu|tonumber? // 0) as $PU |
        (.latency_ms.idle|n) as $TI | (.latency_ms.download|n) as $TD | (.latency_ms.upload|n) as $TU |
        "\($q) \(.grade // "-") \(.bloat_ms|n) \($TI) \($TD) \($TU) \($PI) \($PD) \($PU) \(q($TI;$PI)) \(q($TD;$PD)) \(q($TU;$PU)) \($TD - $PD) \($TU - $PU) \(.dl_mbps|n) \(.ul_mbps|n)"' <<<"$result")")
    along_rows+=("$(jq -r --arg q "$depth" --arg ai "$a_idle" --arg ad "$a_dl" --arg au "$a_ul" \
        --arg qd "$q_dl" --arg qu "$q_ul" --arg rqd "$rq_dl" --arg rqu "$rq_ul" '
        def n: if type == "number" then . else 0 end;
        def q(a; b): if b > 0 then a / b else 0 end;
        def num(s): (s|tonumber? // 0);
        (.latency_ms.idle|n) as $TI | (.latency_ms.download|n) as $TD | (.latency_ms.upload|n) as $TU |
        "\($q) \($TI) \($TD) \($TU) \(num($ai)) \(num($ad)) \(num($au)) \(q($TI;num($ai))) \(q($TD;num($ad))) \(q($TU;num($au))) \(num($qd)) \(num($qu)) \(num($rqd)) \(num($rqu))"' <<<"$result")")
    cc_rows+=("$depth|$cc_tarvik|$cc_ref|$d_tarvik|$d_rdl|$d_rul|$m_rdl|$m_rul")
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
echo
echo "The same, with ping running alongside Tarvik's own run (same load, same moments; medians"
echo "over each whole phase as Tarvik labels them, phases found from the router's byte counters),"
echo "and the queueing delay of the router's loaded queue (tbf backlog / rate, median) under"
echo "Tarvik's load and under the reference curl load (first 2 s left out)"
printf '%6s | %23s | %23s | %20s | %15s | %15s\n' "queue" "tarvik idle / dl / ul" "ping idle / dl / ul" \
    "tarvik/ping i/d/u" "queue T d/u" "queue curl d/u"
for row in "${along_rows[@]}"; do
    # shellcheck disable=SC2086
    printf '%6s | %7.1f %7.1f %7.1f | %7.1f %7.1f %7.1f | %6.2f %6.2f %6.2f | %7.1f %7.1f | %7.1f %7.1f\n' $row
done
echo "congestion control of the connections to the stand-in (samples), and tbf drops (dl/ul):"
for row in "${cc_rows[@]}"; do
    IFS='|' read -r depth cct ccr dt drd dru mrd mru <<<"$row"
    printf '  %6s: tarvik run: %s; drops %s\n' "$depth" "$cct" "$dt"
    printf '  %6s  reference: %s; drops under curl dl %s, under curl ul %s;\n' "" "$ccr" "$drd" "$dru"
    printf '  %6s  curl load dl %s Mbit/s, ul %s Mbit/s\n' "" "$mrd" "$mru"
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
