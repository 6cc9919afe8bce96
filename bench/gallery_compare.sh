#!/usr/bin/env bash
# Renders the gallery of REV (default: origin's main, else HEAD~1) and of the working tree, each
# twice, and compares them pixel by pixel: a picture that differs between two renderings of the
# same tree is an animation caught at another frame, not a change. Root: each rendering runs in
# a network namespace of its own, with a preloaded shim that gives every bind() to port 0 the
# same port sequence, so that URLs and QR codes are equal.
#
#   bash bench/gallery_compare.sh [REV]
#   OLD_GALLERY=/path/to/tarvik-gallery bash bench/gallery_compare.sh REV   (REV already built)
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-HEAD~1}
work=$(mktemp -d)
trap 'git worktree remove --force "$work/old" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

bash scripts/build.sh --target tarvik-gallery tarvik-gallery-diff >/dev/null
gcc -shared -fPIC -O2 -o "$work/fixed_port_bind.so" bench/fixed_port_bind.c -ldl
old_gallery=${OLD_GALLERY:-}
if [ -z "$old_gallery" ]; then
    git worktree add --detach "$work/old" "$rev" >/dev/null 2>&1
    (cd "$work/old" && TARVIK_BUILD_DIR="$work/old-build" bash scripts/build.sh --target tarvik-gallery >/dev/null)
    old_gallery=$work/old-build/tests/tarvik-gallery
fi

render() {  # GALLERY OUTDIR
    unshare -n sh -c "ip link set lo up; LD_PRELOAD='$work/fixed_port_bind.so' \
        QT_QPA_PLATFORM=offscreen '$1' '$2'" >/dev/null 2>&1
}
for run in 1 2; do
    render "$old_gallery" "$work/old-$run"
    render build/tests/tarvik-gallery "$work/new-$run"
done
diff=build/bench/tarvik-gallery-diff
echo "== $rev rendered twice (differences here are animation frames)"
"$diff" "$work/old-1" "$work/old-2" || true
echo "== working tree rendered twice"
"$diff" "$work/new-1" "$work/new-2" || true
echo "== $rev against the working tree"
"$diff" "$work/old-1" "$work/new-1"
