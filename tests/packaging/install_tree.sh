#!/usr/bin/env bash
# `cmake --install` into a temporary prefix, then checks what a Linux desktop and systemd expect
# of it.
#
#   install_tree.sh BUILD_DIR desktop|unit
#     desktop: the desktop entry and AppStream file validate; icons and manual pages sit where
#              the desktop looks for them; the manual pages hold every help text; the installed
#              programs run from the prefix with no library path set.
#     unit:    tarvik-serve.service passes `systemd-analyze verify` with nothing said, and
#              `systemd-analyze security --offline=true` rates its exposure low; so does an
#              instance of the tarvik-monitor@.service template, which keeps apart from the
#              server's state.
set -euo pipefail
# No "grep -q" at the end of a pipe: it stops reading early, and the writer's SIGPIPE would fail
# the line under pipefail.
build=$1
what=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.tarvik.Tarvik
share=$prefix/share

check_desktop() {
    desktop-file-validate "$share/applications/$id.desktop" || fail "desktop entry"
    appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "AppStream file"
    grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "the entry names another icon"
    grep -qx "StartupWMClass=tarvik" "$share/applications/$id.desktop" || fail "StartupWMClass"
    [ -s "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
    for size in 16 22 24 32 48 64 128 256 512; do
        local png=$share/icons/hicolor/${size}x${size}/apps/$id.png
        [ -s "$png" ] || fail "no ${size}px icon"
        file "$png" | grep "PNG image data, $size x $size" >/dev/null || fail "$png: $(file -b "$png")"
    done

    # Manual pages: found by man under the prefix, free of roff warnings, and holding every line
    # the programs print for help (compared without whitespace runs: man fills and indents).
    export MANPATH=$share/man
    squash() { tr -s ' \t\n' ' '; }
    local page
    for page in tarvik tarvik-cli; do
        [ -s "$share/man/man1/$page.1" ] || fail "no manual page $page.1"
        warnings=$(MANWIDTH=200 man --warnings "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "roff warnings in $page.1: $warnings"
    done
    check_help_in() {  # PAGE HELP-TEXT
        local rendered
        rendered=$(MANWIDTH=1000 man "$1" 2>/dev/null | sed 's/.\x08//g' | squash)
        while IFS= read -r line; do
            line=$(squash <<<"$line" | sed 's/^ //; s/ $//')
            # Headings of the help ("Files:") are the page's section names.
            [[ -z "$line" || "$line" =~ ^[A-Z][a-z]*:$ ]] && continue
            [[ "$rendered" == *"$line"* ]] || fail "$1(1) lacks: $line"
        done <<<"$2"
    }
    # With no library path: tarvik finds its private library through its RUNPATH.
    local cli=$prefix/bin/tarvik-cli
    env -u LD_LIBRARY_PATH "$cli" --version | grep -x "tarvik-cli [0-9.]*" >/dev/null || fail "tarvik-cli --version"
    env -u LD_LIBRARY_PATH "$prefix/bin/tarvik" --version | grep -x "tarvik [0-9.]*" >/dev/null || fail "tarvik --version"
    ldd "$prefix/bin/tarvik" | grep "libtarvik_app.so => $prefix/bin/../lib" >/dev/null ||
        fail "tarvik does not load its library from the prefix: $(ldd "$prefix/bin/tarvik" | grep tarvik)"
    check_help_in tarvik "$("$prefix/bin/tarvik" --help | sed 1d)"
    check_help_in tarvik-cli "$("$cli" --help | sed 1,2d)"
    for command in $("$cli" --help | sed -n 's/^  \([a-z]*\) .*/\1/p; s/^  \([a-z]*\)$/\1/p'); do
        check_help_in tarvik-cli "$("$cli" help "$command" | sed 1d)"
    done
    echo "desktop files, icons and manual pages in place"
}

check_unit() {
    local unit=$prefix/lib/systemd/system/tarvik-serve.service
    [ -s "$unit" ] || fail "no unit"
    grep -qx "ExecStart=$prefix/bin/tarvik-cli serve" "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
    # verify also checks the programs and manual pages the unit names.
    said=$(MANPATH=$prefix/share/man systemd-analyze verify "$unit" 2>&1) || fail "verify: $said"
    [ -z "$said" ] || fail "verify said: $said"
    security=$(systemd-analyze security --offline=true "$unit" 2>&1)
    exposure=$(sed -n 's/.*Overall exposure level for tarvik-serve.service: \([0-9.]*\).*/\1/p' <<<"$security")
    [ -n "$exposure" ] || fail "no exposure level: $security"
    echo "exposure $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure $exposure above 2.0"
    grep -q "DynamicUser=yes" "$unit" && grep -q "StateDirectory=tarvik" "$unit" || fail "user or state"
    ! grep -q '^\[Install\]' "$unit" || grep -qx "WantedBy=multi-user.target" "$unit" || fail "WantedBy"
    echo "unit verified"
    check_monitor_template
}

# An instance of the monitor template, as `systemctl enable tarvik-monitor@nas` would make it.
check_monitor_template() {
    local template=$prefix/lib/systemd/system/tarvik-monitor@.service
    [ -s "$template" ] || fail "no monitor template"
    grep -qx 'ExecStart='"$prefix"'/bin/tarvik-cli monitor ${TARGET} --every ${EVERY} --metrics ${METRICS} $AGREE' "$template" ||
        fail "monitor ExecStart: $(grep ExecStart "$template")"
    grep -qx "StateDirectory=tarvik-monitor/%i" "$template" || fail "monitor state folder"
    grep -qx "EnvironmentFile=/etc/tarvik/monitor-%i.conf" "$template" || fail "monitor settings"
    grep -qx "DynamicUser=yes" "$template" || fail "monitor user"
    grep -qx "RestartPreventExitStatus=2" "$template" || fail "a usage error would restart for ever"
    local units
    units=$(mktemp -d)
    cp "$template" "$units/tarvik-monitor@nas.service"
    said=$(MANPATH=$prefix/share/man systemd-analyze verify "$units/tarvik-monitor@nas.service" 2>&1) ||
        fail "verify monitor: $said"
    [ -z "$said" ] || fail "verify monitor said: $said"
    security=$(systemd-analyze security --offline=true "$units/tarvik-monitor@nas.service" 2>&1)
    rm -rf "$units"
    exposure=$(sed -n 's/.*Overall exposure level for tarvik-monitor@nas.service: \([0-9.]*\).*/\1/p' <<<"$security")
    [ -n "$exposure" ] || fail "no monitor exposure level: $security"
    echo "monitor exposure $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "monitor exposure $exposure above 2.0"
    echo "monitor template verified"
}

case "$what" in
    desktop) check_desktop ;;
    unit) check_unit ;;
    *) fail "unknown check $what" ;;
esac
