#!/usr/bin/env bash
# How long a contributor waits on a fresh machine: runs the README's test command on a clean clone
# of one commit, nothing cached, and prints how long its stages took.
#   bench/build_time.sh [REF ...]        (default: HEAD; several refs run one after the other)
# Each REF is cloned from this repository into a fresh folder and `bash scripts/test.sh` runs there
# with CCACHE_DISABLE=1 and CI=true (warnings fail the build, as in CI). Every cmake and ctest call
# it makes goes through a small wrapper that records its start and end, so the stages are timed
# from the outside and an older commit can be measured the same way. Run it on an idle machine:
# other work on the two cores stretches every figure. Logs stay in $TARVIK_BUILD_TIME_DIR
# (default /tmp/tarvik-build-time).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
out=${TARVIK_BUILD_TIME_DIR:-/tmp/tarvik-build-time}
mkdir -p "$out"
[ $# -gt 0 ] || set -- HEAD

make_shims() { # dir log
    mkdir -p "$1"
    for tool in cmake ctest; do
        cat >"$1/$tool" <<EOF
#!/usr/bin/env bash
start=\$(date +%s.%N)
status=0
/usr/bin/$tool "\$@" || status=\$?
printf '%s %s %s %s %s\n' "$tool" "\$start" "\$(date +%s.%N)" "\$status" "\$*" >>"$2"
exit \$status
EOF
        chmod +x "$1/$tool"
    done
}

# Seconds spent in the wrapped calls whose line matches a pattern (tool start end status args).
seconds_of() { # log awk-condition
    awk "$2 { total += \$3 - \$2 } END { printf \"%.0f\", total }" "$1"
}

units() { awk '$4 ~ /\.o$/ { n++ } END { print n + 0 }' "$1/.ninja_log" 2>/dev/null || echo 0; }

minutes() { awk -v s="$1" 'BEGIN { printf "%d min %02d s", s / 60, s % 60 }'; }

measure() { # ref
    local ref=$1 sha dir log status=0 started total
    sha=$(git -C "$repo" rev-parse --short "$ref")
    dir=$out/$sha
    log=$out/$sha.calls
    rm -rf "$dir" "$log"
    git clone --quiet --no-local "$repo" "$dir"
    git -C "$dir" checkout --quiet "$sha"
    make_shims "$out/shims-$sha" "$log"
    echo "build_time: $sha: running scripts/test.sh from nothing (log: $out/$sha.log)"
    started=$(date +%s.%N)
    (cd "$dir" && PATH="$out/shims-$sha:$PATH" CCACHE_DISABLE=1 CI=true bash scripts/test.sh) \
        >"$out/$sha.log" 2>&1 || status=$?
    total=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
    # The first build of ./build is the whole tree; later calls (the package) find it done.
    local configure build ctest asan_build asan_configure
    configure=$(seconds_of "$log" '$1 == "cmake" && $5 == "-S" && $0 ~ / -B build /')
    build=$(seconds_of "$log" '$1 == "cmake" && $5 == "--build" && $6 == "build"')
    ctest=$(seconds_of "$log" '$1 == "ctest"')
    asan_configure=$(seconds_of "$log" '$1 == "cmake" && $5 == "-S" && $0 ~ / -B build-asan /')
    asan_build=$(seconds_of "$log" '$1 == "cmake" && $5 == "--build" && $6 == "build-asan"')
    echo "build_time: $sha: exit $status"
    printf '  %-44s %s\n' "full build (configure + build)" "$(minutes $((configure + build)))" \
        "ASan core build (configure + build)" "$(minutes $((asan_configure + asan_build)))" \
        "ctest, whole suite" "$(minutes "$ctest")" \
        "scripts/test.sh as a whole" "$(minutes "$total")"
    grep -h '^sanitize:' "$out/$sha.log" | sed 's/^/  /' || true
    echo "  ten slowest units of the full build (seconds):"
    awk '$4 ~ /\.o$/ { printf "    %6.1f  %s\n", ($2 - $1) / 1000, $4 }' "$dir/build/.ninja_log" |
        sort -rn | head -10
    echo "  units compiled: full build $(units "$dir/build")," \
        "ASan core build $(units "$dir/build-asan")"
    rm -rf "$dir/build" "$dir/build-asan" # a few GB each
}

for ref in "$@"; do measure "$ref"; done
