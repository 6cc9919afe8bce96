#!/usr/bin/env bash
# Builds the Debian package of Tarvik with CPack into the build folder and prints its path:
#   apt install ./build/tarvik_VERSION_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${TARVIK_BUILD_DIR:-build}
bash scripts/build.sh --target tarvik --target tarvik-cli --target tarvik-desktop-files
cd "$build"
rm -f tarvik_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
ls "$PWD"/tarvik_*.deb
