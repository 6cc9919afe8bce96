#pragma once

#include <QColor>
#include <QIcon>

namespace tarvik {

// The icons the screens use, drawn from the Material Icons font when it is installed and from
// Qt's standard icons otherwise.
enum class Icon {
    back,
    chevronRight,
    check,
    server,
    wifiOff,
    wifiSearch,
    speed,
    internet,
    devices,
    ping,
    monitoring,
    history,
    settings,
    info,
    help,
    insights,
    expandMore,
    expandLess,
    play,
    stop,
    error,
    refresh,
    schedule,
    download,
    computer,
    rule,
    privacy,
    trendingDown,
    labelOff,
    warning,
    searchOff,
};

// The icon at `size` logical pixels in `color`, sharp at the screen's device pixel ratio.
QIcon tarvikIcon(Icon icon, const QColor& color, int size = 24);

// Whether the icon font is installed and shapes names into single glyphs.
bool iconFontAvailable();

}  // namespace tarvik
