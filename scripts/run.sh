#!/usr/bin/env bash
# Builds Tarvik and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh --target tarvik
exec "${TARVIK_BUILD_DIR:-build}/src/tarvik" "$@"
