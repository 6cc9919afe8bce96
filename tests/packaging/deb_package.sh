#!/usr/bin/env bash
# Makes the Debian package from the build folder as scripts/package.sh does (CPack, into a
# folder of its own) and checks it: the files, no maintainer scripts, and Depends covering every
# library the binaries link.
#
#   deb_package.sh BUILD_DIR
set -euo pipefail
# No "grep -q" at the end of a pipe: it stops reading early, and the writer's SIGPIPE would fail
# the line under pipefail.
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/tarvik_*_amd64.deb)
echo "package: $deb"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"

for f in usr/bin/tarvik usr/bin/tarvik-cli usr/lib/tarvik/private/libtarvik_app.so \
         usr/share/applications/org.tarvik.Tarvik.desktop \
         usr/share/metainfo/org.tarvik.Tarvik.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/org.tarvik.Tarvik.svg \
         usr/share/icons/hicolor/48x48/apps/org.tarvik.Tarvik.png \
         usr/share/man/man1/tarvik.1 usr/share/man/man1/tarvik-cli.1 \
         usr/lib/systemd/system/tarvik-serve.service \
         usr/lib/systemd/system/tarvik-monitor@.service; do
    [ -s "$work/root/$f" ] || fail "missing $f"
done
grep -qx "ExecStart=/usr/bin/tarvik-cli serve" "$work/root/usr/lib/systemd/system/tarvik-serve.service" ||
    fail "the unit does not start /usr/bin/tarvik-cli"
extra=$(ls "$work/control" | grep -v -x -e control -e md5sums || true)
[ -z "$extra" ] || fail "maintainer scripts nobody needs: $extra"
[ "$(dpkg-deb -f "$deb" Section)" = net ] || fail "Section: $(dpkg-deb -f "$deb" Section)"
dpkg-deb -f "$deb" Recommends | grep -w avahi-daemon >/dev/null || fail "avahi-daemon not recommended"

# Every library a binary needs comes from a package named in Depends (or from the package).
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//; s/:.*//')
echo "Depends: $(tr '\n' ' ' <<<"$depends")"
for binary in usr/bin/tarvik usr/bin/tarvik-cli usr/lib/tarvik/private/libtarvik_app.so; do
    for needed in $(objdump -p "$work/root/$binary" | awk '/NEEDED/ { print $2 }'); do
        [ "$needed" = libtarvik_app.so ] && continue
        path=$(ldconfig -p | awk -v n="$needed" '$1 == n && /x86-64/ && !p { p = $NF } END { print p }')
        [ -n "$path" ] || fail "$binary needs $needed, which this machine lacks"
        owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | awk -F: 'NR == 1 { print $1 }' || true)
        [ -n "$owner" ] || owner=$(dpkg -S "$path" | awk -F: 'NR == 1 { print $1 }')
        grep -qx "$owner" <<<"$depends" || fail "$binary needs $needed from $owner, not in Depends"
    done
done
# Qt loads the SVG plug-ins and the window's fonts are read from files: no link shows them.
for package in libqt6svg6 fonts-roboto fonts-jetbrains-mono fonts-material-design-icons-iconfont; do
    grep -qx "$package" <<<"$depends" || fail "$package not in Depends"
done
echo "package complete"
