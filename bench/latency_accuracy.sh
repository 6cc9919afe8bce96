#!/usr/bin/env bash
# Ping and jitter as Tarvik's app (tarvik-cli test) and its browser page (Chromium) read them,
# next to the same figures computed from `ping` in the same run, on the lab's link with delay
# jitter. Prints figures; never fails on them.
#
# The lab delays each packet from tvk-a to tvk-b by DELAY +/- uniform JITTER (FIFO), so the round
# trip varies by about 2/3 JITTER between consecutive probes (mean successive difference, the
# jitter every client here reports). RUNS runs of each client; `ping` sends 60 probes 200 ms
# apart. Defaults: RATE=100mbit DELAY=5ms JITTER=1ms RUNS=5. With JITTER=0ms the link adds no
# jitter of its own, and the page's jitter should stay within 0.3 ms of the app's in every run.
# TVK_PAGE_SECURE=1: Chromium treats the lab's http address as secure, so the page is
# cross-origin isolated and has a fine clock (as over https or localhost); by default it is not,
# as on a LAN over plain http (bench/page_latency.mjs says which, per run).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TARVIK_BUILD_DIR:-$ROOT/build}
LAB=${TVK_LAB:-$ROOT/../shared/lab}
export TVK_STATE=${TVK_STATE:-/run/tvk-lab}
RATE=${RATE:-100mbit}
DELAY=${DELAY:-5ms}
JITTER=${JITTER:-1ms}
RUNS=${RUNS:-5}
CLI=$BUILD/src/tarvik-cli
lab() { bash "$LAB/lab.sh" "$@"; }

command -v jq >/dev/null || lab deps
# TVK_SKIP_BUILD=1: use the tarvik-cli already built (while another build runs in that folder).
[ -n "${TVK_SKIP_BUILD:-}" ] || bash "$ROOT/scripts/build.sh" --target tarvik-cli >/dev/null
(cd "$ROOT/tests/web" && npm install --no-audit --no-fund --no-package-lock --loglevel=error >/dev/null)

work=$(mktemp -d)
serve_pid=""
cleanup() {
    if [ -n "$serve_pid" ]; then kill -TERM "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; fi
    lab down >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

lab up "$RATE" "$DELAY" "$JITTER" >/dev/null
# A history of its own, so the runs leave nothing in the machine's.
ip netns exec tvk-b env XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    "$CLI" serve --name lab --json >"$work/serve.jsonl" &
serve_pid=$!
for _ in $(seq 50); do ip netns exec tvk-a curl -s -o /dev/null -m 1 http://10.77.0.2:52520/api/info && break; sleep 0.1; done

# min and mean successive difference of a list of round trips (ms), one per line
stats() { awk 'NR > 1 { d = $1 - p; s += (d < 0 ? -d : d) } { if (NR == 1 || $1 < m) m = $1; p = $1; n++ }
               END { printf "%.3f %.3f\n", m, (n > 1 ? s / (n - 1) : 0) }'; }

echo "== ping" >&2
ip netns exec tvk-a ping -n -c 60 -i 0.2 10.77.0.2 | sed -n 's/.*time=\([0-9.]*\) ms/\1/p' >"$work/ping.txt"
read -r ping_min ping_msd < <(stats <"$work/ping.txt")

echo "== tarvik-cli test x $RUNS" >&2
for _ in $(seq "$RUNS"); do
    ip netns exec tvk-a "$CLI" test http://10.77.0.2:52520 --json | tail -1 | jq -r '"\(.ping_ms) \(.jitter_ms)"' >>"$work/app.txt"
    sleep 11  # the server keeps itself for the last client 10 s
done
echo "== browser page x $RUNS" >&2
ip netns exec tvk-a node "$ROOT/bench/page_latency.mjs" http://10.77.0.2:52520 "$RUNS"
sleep 1
jq -r 'select(.event == "result" and .client_kind == "browser") | "\(.ping_ms) \(.jitter_ms)"' \
    "$work/serve.jsonl" >"$work/page.txt" || true

summary() { awk '{ p += $1; j += $2; if (NR == 1 || $1 < pm) pm = $1; if ($1 > px) px = $1; if (NR == 1 || $2 < jm) jm = $2; if ($2 > jx) jx = $2; n++ }
                 END { if (n) printf "%-22s %3d  %7.3f  %7.3f..%-7.3f  %7.3f  %7.3f..%-7.3f\n", name, n, p / n, pm, px, j / n, jm, jx }' name="$1"; }

echo
echo "Link $RATE, delay $DELAY +/- $JITTER one way (a->b); ms; page treated as secure: ${TVK_PAGE_SECURE:-0}"
echo "Load: $(uptime | sed 's/.*load average/load average/')"
printf '%-22s %3s  %7s  %-16s  %7s  %-16s\n' "" "n" "ping" "(range)" "jitter" "(range)"
printf '%-22s %3d  %7.3f  %-16s  %7.3f\n' "ping (min, mean diff)" "$(wc -l <"$work/ping.txt")" "$ping_min" "" "$ping_msd"
summary "tarvik-cli test" <"$work/app.txt"
summary "browser page" <"$work/page.txt"
echo
echo "Per run (ping jitter):"
echo "  app:  $(tr '\n' ';' <"$work/app.txt")"
echo "  page: $(tr '\n' ';' <"$work/page.txt")"
# Run k of the page against run k of the app: how far the page's jitter is from the app's.
echo "Page jitter - app jitter, run by run (ms):"
paste -d' ' "$work/app.txt" "$work/page.txt" |
    awk 'NF == 4 { d = $4 - $2; printf "  %+.3f", d; if (d < 0) d = -d; if (d > m) m = d; n++ }
         END { if (n) printf "\n  largest |difference| %.3f over %d runs\n", m, n }'
