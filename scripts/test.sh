#!/usr/bin/env bash
# Builds Tarvik and runs the whole test suite, then the core tests under ASan+UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# The Debian package, as a user would make it (its contents are checked by a test).
bash scripts/package.sh >/dev/null
# The browser page's test drives Debian's Chromium with playwright-core from npm.
(cd tests/web && npm install --no-audit --no-fund --no-package-lock --loglevel=error >/dev/null)
(
    cd "${TARVIK_BUILD_DIR:-build}"
    # Both cores: every test keeps to its own ports, buses and namespaces.
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 -j2
)
# Memory errors, leaks and undefined behaviour below the widgets (the whole suite under the
# sanitizers takes over an hour here: scripts/sanitize.sh asan).
bash scripts/sanitize.sh core
