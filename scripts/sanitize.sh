#!/usr/bin/env bash
# Builds the test suite with sanitizers and runs it.
#   scripts/sanitize.sh [asan|core|tsan|all]   (default: asan)
# asan: GCC with AddressSanitizer + UndefinedBehaviorSanitizer into ./build-asan, then the whole
#       CTest suite, one test at a time (sanitized binaries are slow and the machine is small).
# core: the same build of tarvik_core_tests alone (servers, runners, parsers, history, engines,
#       controllers: everything below the widgets), run in one process; it fits the test
#       command's time (about 5 minutes to build from nothing on two cores, 2 to run).
# tsan: GCC with ThreadSanitizer into ./build-tsan, then the engine/controller suites of
#       tarvik_core_tests (the code that crosses the UI and engine threads).
# Suppressions live in scripts/sanitizers/; each entry names a fault inside a system library and why.
# Set TARVIK_SANITIZE_JOBS to change the build's parallelism (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=${1:-asan}
jobs=${TARVIK_SANITIZE_JOBS:-2}
supp=$root/scripts/sanitizers

configure() { # dir flags
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="$2 -O1 -g -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" >/dev/null
}

run_asan() {
    local started=$SECONDS
    configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    cmake --build build-asan -j "$jobs"
    echo "sanitize: asan build took $((SECONDS - started)) s"
    # The browser page's test drives Debian's Chromium with playwright-core from npm.
    (cd tests/web && npm install --no-audit --no-fund --no-package-lock --loglevel=error >/dev/null)
    started=$SECONDS
    local status=0
    (
        cd build-asan
        asan_environment
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j 1
    ) || status=$?
    echo "sanitize: asan tests took $((SECONDS - started)) s"
    return $status
}

asan_environment() {
    export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
}

run_asan_core() {
    local started=$SECONDS
    configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    cmake --build build-asan -j "$jobs" --target tarvik_core_tests
    echo "sanitize: asan build of the core tests took $((SECONDS - started)) s"
    started=$SECONDS
    local status=0
    (
        cd build-asan
        asan_environment
        QT_QPA_PLATFORM=offscreen ./tests/tarvik_core_tests --gtest_brief=1
    ) || status=$?
    echo "sanitize: asan core tests took $((SECONDS - started)) s"
    return $status
}

run_tsan() {
    local started=$SECONDS
    configure build-tsan "-fsanitize=thread"
    cmake --build build-tsan -j "$jobs" --target tarvik_core_tests
    echo "sanitize: tsan build took $((SECONDS - started)) s"
    started=$SECONDS
    local status=0
    (
        cd build-tsan
        # die_after_fork=0: tests start helper processes while their threads run. QProcess
        # starts a child with clone(CLONE_VM | CLONE_VFORK), which TSan does not intercept: until
        # it execs, the child runs TSan's hooks on this process's state, and TSan may then miss
        # later locking on the thread that started it. That is why the tests make their
        # certificates in process rather than with the openssl command.
        export TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0"
        QT_QPA_PLATFORM=offscreen ./tests/tarvik_core_tests \
            --gtest_filter='*Engine*:*Controller*:*Runner*:*Monitor*:*Scanner*:*Scan*'
    ) || status=$?
    echo "sanitize: tsan tests took $((SECONDS - started)) s"
    return $status
}

case $mode in
    asan) run_asan ;;
    core) run_asan_core ;;
    tsan) run_tsan ;;
    all) status=0; run_asan || status=$?; run_tsan || status=$?; exit $status ;;
    *) echo "usage: $0 [asan|core|tsan|all]" >&2; exit 2 ;;
esac
