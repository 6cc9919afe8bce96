#!/usr/bin/env bash
# One window per session: a second start of tarvik raises the window that is open and ends with
# status 0 within 2 s, before it starts anything of its own (no second test server). Runs under
# Xvfb with a session bus of its own; there is no window manager, so the stacking order read with
# xwininfo is X's own.
set -euo pipefail
tarvik=$1
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A bus that knows no services: nothing is started behind the test's back.
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
bus=$(dbus-daemon --config-file="$work/bus.conf" --fork --print-address=1 --print-pid=1)
pids+=("$(sed -n 2p <<<"$bus")")
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

wait_for_window() {  # NAME-REGEX [CLASS]
    local window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    echo "$window"
}
# The top-level windows from bottom to top, as decimal ids.
stacking() {
    xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | while read -r id; do
        printf '%d\n' "$id"
    done | tac
}
position() { stacking | grep -n -x "$1" | cut -d: -f1; }

"$tarvik" &
first=$!
pids+=("$first")
window=$(wait_for_window '^Tarvik$')
[ -n "$window" ] || fail "no Tarvik window appeared"

# What desktops match against the desktop entry and show in task bars.
wm_class=$(xprop -id "$window" WM_CLASS)
[[ "$wm_class" == *'"tarvik"'* ]] || fail "$wm_class"
xprop -id "$window" _NET_WM_ICON >"$work/icon.txt"
grep -q 'Icon (' "$work/icon.txt" || fail "the window has no icon: $(head -c 200 "$work/icon.txt")"

# Another window covers it.
xmessage -geometry 1280x1024+0+0 -name cover "covering the window" &
pids+=("$!")
cover=$(wait_for_window '^cover$')
[ -n "$cover" ] || fail "the covering window did not appear"
for _ in $(seq 50); do [ "$(position "$cover")" -gt "$(position "$window")" ] && break; sleep 0.1; done
[ "$(position "$cover")" -gt "$(position "$window")" ] || fail "the cover is not above the window"

# Test servers listening now (the window starts one only when asked to).
servers() { ss -ltnpH 2>/dev/null | grep '"tarvik"' | sort || true; }
servers_before=$(servers)

started=$(date +%s%N)
status=0
timeout 10 "$tarvik" || status=$?
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
echo "second start: status $status after $elapsed_ms ms"
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
[ "$elapsed_ms" -lt 2000 ] || fail "the second start took $elapsed_ms ms"

for _ in $(seq 50); do [ "$(position "$window")" -gt "$(position "$cover")" ] && break; sleep 0.1; done
[ "$(position "$window")" -gt "$(position "$cover")" ] || fail "the window was not raised"
kill -0 "$first" || fail "the first start ended"
[ "$(xdotool search --onlyvisible --name '^Tarvik$' | wc -l)" -eq 1 ] || fail "more than one Tarvik window"
[ "$(servers)" = "$servers_before" ] || fail "listening sockets changed: $(servers)"
echo "one window, raised"
