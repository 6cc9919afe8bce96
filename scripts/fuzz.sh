#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ./build-fuzz) and runs each for SECONDS (default 60).
#   scripts/fuzz.sh [SECONDS] [TARGET...]       e.g. scripts/fuzz.sh 30 fuzz_trace
# Each run starts from a copy of its seed corpus in fuzz/corpus/<name>/ (the repo's seeds never
# grow); crashes are kept in build-fuzz/fuzz-artifacts/<target>/. Prints per target the
# executions, libFuzzer's coverage (cov: edges, ft: features) and the crashes; exits non-zero
# when any target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
build=${TARVIK_FUZZ_BUILD_DIR:-build-fuzz}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_request_intake fuzz_result_record fuzz_server_info fuzz_txt_record
        fuzz_csv_export fuzz_cf_l4 fuzz_trace fuzz_settings_load fuzz_history_read)
fi

CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

summary=()
failed=0
for target in "${targets[@]}"; do
    stem=${target#fuzz_}
    artifacts=$root/$build/fuzz-artifacts/$target
    mkdir -p "$work/$stem" "$artifacts"
    cp -r "fuzz/corpus/$stem/." "$work/$stem/"
    before=$(find "$artifacts" -type f | wc -l)
    log=$root/$build/fuzz-$stem.log
    status=0
    "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
        -rss_limit_mb=4096 -artifact_prefix="$artifacts/" "$work/$stem" >"$log" 2>&1 || status=$?
    after=$(find "$artifacts" -type f | wc -l)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -oE '(DONE|INITED|pulse|NEW|REDUCE) +cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 |
        sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+)/cov \1, ft \2/')
    crashes=$((after - before))
    summary+=("$(printf '%-22s %10s execs  %-20s crashes %d%s' "$target" "${execs:-?}" \
        "${cov:-cov ?}" "$crashes" "$([ "$status" -ne 0 ] && echo " (exit $status, see $log)")")")
    if [ "$crashes" -gt 0 ] || [ "$status" -ne 0 ]; then
        failed=1
    fi
done

echo "fuzz: ${seconds} s per target"
printf '%s\n' "${summary[@]}"
exit $failed
