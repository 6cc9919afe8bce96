#!/usr/bin/env bash
# Internet tests started from the real internet test screen with the gauge drawing, against the
# same controller with no window (tarvik-bench-live-screen --internet), in a network namespace of
# its own whose loopback is shaped to RATE: the load stays bounded, so loaded latency measures the
# queue and not two processes fighting over the CPU with TLS at several Gbit/s. The bench starts
# the stand-in as a process of its own, in the same namespace on 127.0.0.1; nothing leaves it.
# Prints figures and their differences; never fails on them. Run as root; the namespace is
# deleted on exit.
#
#   bash bench/live_screen_internet.sh [ROUNDS]
#
# Env: RATE (500mbit; "none" leaves the loopback unshaped), BURST (128kb), QUEUE (the tbf queue
# as a delay, 5ms), MTU (the loopback's, 65536), TARVIK_BUILD_DIR (build).
#
# The defaults: at 500 Mbit the bench and the stand-in together keep about a fifth of one CPU
# busy, so the CPU is not what limits the load; a 5 ms queue (about 10 ms loaded round trip, the probes queue
# both ways) moved the loaded medians by a few tenths of a millisecond from run to run, where a
# 20 ms queue (about 40 ms) moved them by a millisecond, too much to see a 0.5 ms effect.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
ROUNDS=${1:-2}
RATE=${RATE:-500mbit}
BURST=${BURST:-128kb}
QUEUE=${QUEUE:-5ms}
MTU=${MTU:-65536}
NS=tvk-live
BENCH=$BUILD/bench/tarvik-bench-live-screen
STANDIN=$BUILD/tests/tarvik-speed-standin
say() { echo "$*" >&2; }

[ "$(id -u)" = 0 ] || { say "live_screen_internet.sh: run as root (network namespace)"; exit 2; }
for f in "$BENCH" "$STANDIN"; do
    [ -x "$f" ] || { say "missing $f: cmake --build build --target tarvik-bench-live-screen tarvik-speed-standin"; exit 2; }
done
if ip netns list | grep -qE "^$NS( |$)"; then
    say "namespace $NS exists: another run is on, or one was cut short (ip netns del $NS)"
    exit 1
fi

WORK=$(mktemp -d /tmp/tarvik-live-screen.XXXXXX)
# The harness keeps its files in temporary places; this keeps anything else out of root's home.
export XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache
made_ns=0 bench_pid=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
    if [ -n "$bench_pid" ] && kill -0 "$bench_pid" 2>/dev/null; then kill -TERM "$bench_pid" || true; fi
    if [ "$made_ns" = 1 ]; then
        # Whatever still runs in the namespace was started here (the bench or its stand-in).
        local p
        for p in $(ip netns pids "$NS" 2>/dev/null); do kill -TERM "$p" 2>/dev/null || true; done
        for _ in $(seq 50); do [ -z "$(ip netns pids "$NS" 2>/dev/null)" ] && break; sleep 0.1; done
        ip netns del "$NS" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$NS"
made_ns=1
ip -n "$NS" link set lo mtu "$MTU" up
if [ "$RATE" != none ]; then
    tc -n "$NS" qdisc add dev lo root tbf rate "$RATE" burst "$BURST" latency "$QUEUE"
fi
echo "namespace $NS, loopback mtu $MTU: $(tc -n "$NS" qdisc show dev lo | paste -sd';')"
echo "host: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"

# Busy and total jiffies of all CPUs so far.
cpu() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8, $2 + $3 + $4 + $5 + $6 + $7 + $8 }' /proc/stat; }
# Sets own to the CPU seconds of this shell's finished children: the bench and, reaped by it, the
# stand-in. In this shell, not a subshell: a subshell's children are its own.
own_cpu() {
    times >"$WORK/times"
    own=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); print 60 * (u[1] + s[1]) + u[2] + s[2] }' "$WORK/times")
}
own_cpu
cpu_before=$(cpu) own_before=$own start=$(date +%s.%N)
# ip netns exec runs the program in place: $! is the bench itself.
ip netns exec "$NS" "$BENCH" --internet "$ROUNDS" --standin "$STANDIN" &
bench_pid=$!
status=0
wait "$bench_pid" || status=$?
bench_pid=""
own_cpu
awk -v b="$cpu_before" -v a="$(cpu)" -v n="$(nproc)" -v o="$own_before" -v p="$own" \
    -v t="$(date +%s.%N)" -v t0="$start" 'BEGIN {
    split(b, x, " "); split(a, y, " ")
    printf "CPU over the bench (%.0f s): bench and stand-in %.1f s (%.0f%% of one CPU); ", t - t0, p - o, 100 * (p - o) / (t - t0)
    printf "whole host %.0f%% busy of %d CPUs\n", 100 * (y[1] - x[1]) / (y[2] - x[2]), n }'
echo "loopback afterwards: $(tc -s -n "$NS" qdisc show dev lo | sed -n 2p | sed 's/^ *//')"
exit "$status"
