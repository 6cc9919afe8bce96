#!/usr/bin/env bash
# Configures and builds Tarvik with Ninja into ./build (or $TARVIK_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TARVIK_BUILD_DIR:-build}
werror=OFF
# Warnings fail the build in CI (CI=true) or when asked (TARVIK_WERROR=1).
if [ "${CI:-}" = "true" ] || [ "${TARVIK_WERROR:-}" = "1" ]; then werror=ON; fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_WERROR="$werror" >/dev/null
cmake --build "$build_dir" "$@"
