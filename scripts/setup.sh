#!/usr/bin/env bash
# Installs every Debian package Tarvik needs to build, run and test. Idempotent: when everything
# is present it only checks and returns.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config clang-format
    qt6-base-dev qt6-svg-dev qcoro-qt6-dev
    libcurl4-openssl-dev libssl-dev libhttp-parser-dev nlohmann-json3-dev
    libsqlitecpp-dev libsqlite3-dev libqrencode-dev libavahi-client-dev
    libgtest-dev libgmock-dev googletest
    clang libclang-rt-dev
    fonts-material-design-icons-iconfont fonts-roboto fonts-jetbrains-mono
    xvfb xauth openssl
    at-spi2-core python3-pyatspi libcap2-bin
    avahi-daemon dbus iproute2 nftables
    chromium zbar-tools xdotool
    desktop-file-utils appstream file systemd x11-utils dpkg-dev man-db groff-base binutils
    ieee-data
    prometheus
)
# Node.js for the browser page's test; a machine that already has node and npm keeps its own.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update
apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
