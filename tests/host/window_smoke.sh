#!/usr/bin/env bash
# Launches the real tarvik under Xvfb, waits for its window, presses Ctrl+Q and expects the
# program to end with status 0.
set -euo pipefail
tarvik=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"

run() {
    "$tarvik" &
    local pid=$! window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Tarvik$' 2>/dev/null | head -1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        echo "no Tarvik window appeared"; kill "$pid"; exit 1
    fi
    echo "window $window: $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+q
    local status=0
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then echo "still running after Ctrl+Q"; kill "$pid"; exit 1; fi
    wait "$pid" || status=$?
    echo "exit status $status"
    exit "$status"
}

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
run
