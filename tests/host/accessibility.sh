#!/usr/bin/env bash
# The real window read the way a screen reader reads it: AT-SPI, the accessibility bus, on a
# session bus of its own under Xvfb, walked by keyboard from Python (accessibility_walk.py).
# Everything runs in a network namespace that has only loopback, so nothing the screens start
# (discovery, the scan, the ping monitor) can reach another machine.
set -euo pipefail
tarvik=$1
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
if ! "$python" -c 'import pyatspi' 2>/dev/null || [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
    echo "SKIP: at-spi2-core and python3-pyatspi are needed (scripts/setup.sh)"; exit 77
fi
if [ -z "${TVK_A11Y_NETNS:-}" ]; then
    if ! unshare --net true 2>/dev/null; then
        echo "SKIP: cannot make a network namespace (needs root)"; exit 77
    fi
    exec env TVK_A11Y_NETNS=1 unshare --net bash "$0" "$@"
fi
if [ -z "${TVK_A11Y_DISPLAY:-}" ]; then
    ip link set lo up
    exec env TVK_A11Y_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
if [ -z "${TVK_A11Y_BUS:-}" ]; then
    exec env TVK_A11Y_BUS=1 dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -m 0700 "$work/run"
# No system bus: no Avahi, so no mDNS leaves even the namespace's loopback.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"
# The accessibility bus, as a desktop session starts it; Qt finds it through org.a11y.Bus and
# talks to it because a screen reader is said to be running.
/usr/libexec/at-spi-bus-launcher --launch-immediately &
pids+=("$!")
for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 && break
    sleep 0.1
done
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1

"$tarvik" >"$work/tarvik.log" 2>&1 &
pids+=("$!")
status=0
"$python" "$here/accessibility_walk.py" "${pids[-1]}" || status=$?
if [ "$status" -ne 0 ]; then
    echo "--- tarvik's output"; tail -n 40 "$work/tarvik.log"
fi
exit "$status"
