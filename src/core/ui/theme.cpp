#include "core/ui/theme.h"

#include <QApplication>
#include <QPalette>

namespace tarvik {

const TarvikTheme& tarvikTheme() {
    static const TarvikTheme theme;
    return theme;
}

namespace {

QPalette themePalette(const TarvikTheme& t) {
    QPalette p;
    p.setColor(QPalette::Window, t.background);
    p.setColor(QPalette::WindowText, t.onSurface);
    p.setColor(QPalette::Base, t.surface);
    p.setColor(QPalette::AlternateBase, t.background);
    p.setColor(QPalette::Text, t.onSurface);
    p.setColor(QPalette::PlaceholderText, t.muted);
    p.setColor(QPalette::Button, t.surface);
    p.setColor(QPalette::ButtonText, t.onSurface);
    p.setColor(QPalette::Highlight, t.primary);
    p.setColor(QPalette::HighlightedText, t.onPrimary);
    p.setColor(QPalette::ToolTipBase, t.surface);
    p.setColor(QPalette::ToolTipText, t.onSurface);
    p.setColor(QPalette::Link, t.primary);
    p.setColor(QPalette::Disabled, QPalette::Text, t.muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.muted);
    return p;
}

QString themeStyleSheet(const TarvikTheme& t) {
    return QStringLiteral(
               "QWidget#appShell { background: %1; }"
               "QWidget#titleBar { background: %2; }"
               "QLabel#titleBarTitle { color: %3; font-size: 20px; font-weight: 500; }")
        .arg(t.background.name(), t.titleBarBackground.name(), t.titleBarText.name());
}

}  // namespace

void applyTarvikTheme(QApplication& app) {
    app.setPalette(themePalette(tarvikTheme()));
    app.setStyleSheet(themeStyleSheet(tarvikTheme()));
}

}  // namespace tarvik
