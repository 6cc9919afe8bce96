#include "widgets/theme.h"

#include "widgets/fonts.h"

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
    // Widgets pick their look by dynamic properties: role (card, chip), kind (button kinds) and
    // tone (muted, accent, error) for text. The keyboard focus ring is painted by focus_ring.cpp;
    // a focusVisible rule here may change colours only, never a border or a size, or focusing a
    // control would move everything below it.
    QString sheet = QStringLiteral(R"(
QWidget { font-family: "Roboto"; font-size: 14px; color: @text; }
QWidget#appShell, QWidget[role="screen"], QWidget[role="screenBody"] { background: @bg; }
QScrollArea { background: transparent; border: none; }
QScrollArea#disclosureScroll > QWidget, QWidget#disclosureText { background: transparent; }
QWidget#titleBar { background: @barbg; }
QLabel#titleBarTitle { color: @bartext; font-size: 20px; font-weight: 500; }
QToolButton#backButton, QToolButton[role="titleAction"] { background: transparent; border: none;
    border-radius: 20px; }
QToolButton#backButton:hover, QToolButton[role="titleAction"]:hover,
QToolButton#backButton[focusVisible="true"],
QToolButton[role="titleAction"][focusVisible="true"] { background: #1A2742; }
QFrame[role="card"] { background: @surface; border-radius: 12px; }
QFrame[role="card"][clickable="true"]:hover { background: #1A2742; }
QFrame[role="card"][selected="true"] { border: 1px solid @primary; }
QFrame[role="card"][highlighted="true"] {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #1B2B4D, stop:1 #14303F);
    border: 1px solid #28506A; }
QFrame[role="rule"] { background: #22304A; border: none; }
QLabel[tone="muted"] { color: @muted; }
QLabel[tone="accent"] { color: @primary; }
QLabel[tone="error"] { color: @error; }
QLabel[textSize="small"] { font-size: 12px; }
QLabel[textSize="note"] { font-size: 13px; }
QLabel[textSize="title"] { font-size: 16px; font-weight: 600; }
QLabel[textSize="heading"] { font-size: 15px; font-weight: 600; }
QLabel[textSize="large"] { font-size: 22px; font-weight: 600; }
QLabel[role="overline"] { color: @primary; font-size: 11px; font-weight: 600; letter-spacing: 1px; }
QLabel[role="sectionLabel"] { color: @muted; font-size: 12px; font-weight: 600; }
QLabel[figure="true"] { font-family: "JetBrains Mono"; }
QPushButton { border-radius: 10px; padding: 0 16px; min-height: 44px; font-size: 15px;
    font-weight: 600; }
QPushButton[kind="primary"] { background: @primary; color: @onprimary; border: none; }
QPushButton[kind="primary"]:hover { background: #4FE0F4; }
QPushButton[kind="primary"]:disabled { background: #1D3442; color: @muted; }
QPushButton[kind="outlined"] { background: transparent; color: @primary;
    border: 1px solid @primary; }
QPushButton[kind="outlined"]:hover,
QPushButton[kind="outlined"][focusVisible="true"] { background: #12303A; }
QPushButton[kind="outlined"]:disabled { color: @muted; border-color: #2A3A55; }
QPushButton[kind="text"] { background: transparent; color: @primary; border: none;
    min-height: 36px; padding: 0 10px; }
QPushButton[kind="text"]:hover, QPushButton[kind="text"][focusVisible="true"] { background: #12303A; }
QPushButton[kind="text"]:disabled { color: @muted; }
QPushButton[role="chip"] { background: transparent; color: @text; border: 1px solid #2A3A55;
    border-radius: 8px; min-height: 32px; padding: 0 12px; font-size: 13px; font-weight: 500; }
QPushButton[role="chip"]:hover, QPushButton[role="chip"][focusVisible="true"] { background: #1A2742; }
QPushButton[role="chip"][selected="true"] { background: #12384A; border-color: @primary; }
QPushButton[role="chip"][info="true"] { background: #2A2346; border-color: @secondary; }
QLineEdit { background: @bg; border: 1px solid #2A3A55; border-radius: 8px; padding: 9px 10px;
    selection-background-color: @primary; selection-color: @onprimary; }
QLineEdit:focus { border-color: @primary; }
QLineEdit:disabled { color: @muted; }
QLineEdit[invalid="true"] { border-color: @error; }
QRadioButton { spacing: 10px; font-size: 15px; font-weight: 600; }
QRadioButton:disabled { color: @muted; }
QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px; border: 2px solid @muted;
    background: transparent; }
QRadioButton::indicator:checked { border-color: @primary; background: qradialgradient(cx:0.5,
    cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 @primary, stop:0.55 @primary, stop:0.6 transparent); }
QRadioButton::indicator:disabled { border-color: #2A3A55; }
QRadioButton::indicator:checked:disabled { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5,
    fx:0.5, fy:0.5, stop:0 #2A3A55, stop:0.55 #2A3A55, stop:0.6 transparent); }
QRadioButton[focusVisible="true"] { color: @primary; }
QComboBox { background: @bg; border: 1px solid #2A3A55; border-radius: 8px; padding: 8px 10px;
    min-width: 110px; }
QComboBox:focus { border-color: @primary; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 24px;
    border: none; }
QComboBox::down-arrow { image: url(:/widgets/drop_down_arrow.svg); width: 20px; height: 20px; }
QComboBox:disabled { color: @muted; }
QComboBox QAbstractItemView { background: @surface; border: 1px solid #2A3A55;
    selection-background-color: #12384A; selection-color: @text; outline: none; }
QProgressBar { background: #22304A; border: none; border-radius: 4px; }
QProgressBar::chunk { background: @primary; border-radius: 4px; }
QDialog { background: @surface; }
QDialog QLineEdit { background: @bg; }
QScrollBar:vertical { background: transparent; width: 8px; }
QScrollBar::handle:vertical { background: #2A3A55; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QLabel#snackBar { background: #E2E8F0; color: #0B1220; border-radius: 8px; padding: 12px 16px; }
QPushButton#snackBarAction { background: transparent; color: #0E7490; border: none;
    min-height: 32px; padding: 0 8px; font-size: 14px; }
QPushButton#snackBarAction:hover, QPushButton#snackBarAction[focusVisible="true"] {
    background: #CBD5E1; }
)");
    const QList<QPair<QString, QColor>> colours = {
        {QStringLiteral("@barbg"), t.titleBarBackground},
        {QStringLiteral("@bartext"), t.titleBarText},
        {QStringLiteral("@bg"), t.background},
        {QStringLiteral("@surface"), t.surface},
        {QStringLiteral("@primary"), t.primary},
        {QStringLiteral("@onprimary"), t.onPrimary},
        {QStringLiteral("@secondary"), t.secondary},
        {QStringLiteral("@error"), t.error},
        {QStringLiteral("@muted"), t.muted},
        {QStringLiteral("@text"), t.onSurface},
    };
    for (const auto& [name, colour] : colours) {
        sheet.replace(name, colour.name());
    }
    return sheet;
}

}  // namespace

void applyTarvikTheme(QApplication& app) {
    registerTarvikFonts();
    QFont font(QString::fromLatin1(kTextFamily));
    font.setPixelSize(14);
    QApplication::setFont(font);
    app.setPalette(themePalette(tarvikTheme()));
    app.setStyleSheet(themeStyleSheet(tarvikTheme()));
}

}  // namespace tarvik
