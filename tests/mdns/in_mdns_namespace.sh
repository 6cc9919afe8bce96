#!/usr/bin/env bash
# Runs a command inside a network namespace of its own whose loopback carries multicast, with an
# avahi-daemon confined to that loopback and a system D-Bus for it, then removes all of it.
# Nothing here ever touches the machine's real interfaces or the machine's own system bus: the
# whole run lives in a mount namespace of its own with a private /run/dbus, so the bus it starts
# and stops is seen by nothing else (other tests running beside it keep theirs).
#
#   in_mdns_namespace.sh COMMAND [ARGS...]
set -euo pipefail

if [ -z "${TVK_MDNS_PRIVATE_MOUNTS:-}" ]; then
    exec env TVK_MDNS_PRIVATE_MOUNTS=1 unshare --mount --propagation private bash "$0" "$@"
fi
unset DBUS_SYSTEM_BUS_ADDRESS

ns="tvk-mdns-$$"
state=$(mktemp -d /tmp/tvk-mdns.XXXXXX)
dbus_pid=""
avahi_pid=""

cleanup() {
    [ -n "$avahi_pid" ] && kill "$avahi_pid" 2>/dev/null && wait "$avahi_pid" 2>/dev/null || true
    [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "$state"
}
trap cleanup EXIT

# A system bus for avahi, on a /run/dbus only this mount namespace sees.
mkdir -p /run/dbus
mount -t tmpfs -o mode=0755 tmpfs /run/dbus
dbus_pid=$(dbus-daemon --system --fork --print-pid)

ip netns add "$ns"
ip -n "$ns" link set lo up multicast on

cat >"$state/avahi.conf" <<CONF
[server]
host-name=tarvik-test-$$
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
# Its own mount namespace keeps its pid file away from any other avahi-daemon.
ip netns exec "$ns" unshare -m sh -c \
    "mount -t tmpfs tmpfs /run/avahi-daemon 2>/dev/null || mkdir -p /run/avahi-daemon; \
     exec avahi-daemon -f '$state/avahi.conf' --no-drop-root --no-chroot --no-rlimits" \
    >"$state/avahi.log" 2>&1 &
avahi_pid=$!
for _ in $(seq 100); do
    if grep -q "Server startup complete" "$state/avahi.log" 2>/dev/null; then break; fi
    sleep 0.1
done

ip netns exec "$ns" "$@"
