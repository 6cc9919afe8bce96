#pragma once

#include <QFont>

namespace tarvik {

// Roboto for text, JetBrains Mono for figures; Qt falls back to the system's fonts when absent.
inline constexpr const char* kTextFamily = "Roboto";
inline constexpr const char* kFigureFamily = "JetBrains Mono";

// Makes sure the app's fonts are known to Qt: fontconfig usually lists them already; otherwise
// they are added from where Debian installs them.
void registerTarvikFonts();

// A monospaced font for figures, `pixelSize` high.
QFont figureFont(int pixelSize, QFont::Weight weight = QFont::Medium);

}  // namespace tarvik
