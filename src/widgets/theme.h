#pragma once

#include <QColor>

class QApplication;

namespace tarvik {

// The app's one visual theme: dark, with a cyan accent.
struct TarvikTheme {
    QColor background{0x0B, 0x12, 0x20};
    QColor primary{0x22, 0xD3, 0xEE};
    QColor onPrimary{Qt::black};
    QColor secondary{0x8B, 0x5C, 0xF6};
    QColor onSecondary{Qt::black};
    QColor error{0xCF, 0x66, 0x79};
    QColor onError{Qt::black};
    QColor surface{0x14, 0x1E, 0x33};
    QColor onSurface{0xE2, 0xE8, 0xF0};
    QColor titleBarBackground{0x0B, 0x12, 0x20};
    QColor titleBarText{0xE2, 0xE8, 0xF0};
    QColor muted{0x8A, 0x97, 0xAC};
};

const TarvikTheme& tarvikTheme();

// Sets the theme's palette and style sheet on the application.
void applyTarvikTheme(QApplication& app);

}  // namespace tarvik
