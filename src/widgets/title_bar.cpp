#include "widgets/title_bar.h"

#include "widgets/focus_ring.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tarvik {

TitleBar::TitleBar(const QString& title, QWidget* parent)
    : QWidget(parent),
      _back(new QToolButton(this)),
      _title(new QLabel(title, this)),
      _layout(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("titleBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(56);
    _back->setObjectName(QStringLiteral("backButton"));
    _back->setIcon(tarvikIcon(Icon::back, tarvikTheme().titleBarText, 24));
    _back->setIconSize(QSize(24, 24));
    _back->setFixedSize(40, 40);
    _back->setToolTip(QStringLiteral("Back"));
    _back->setAccessibleName(QStringLiteral("Back"));
    // Not the tooltip again: what it leads to, and the key that does the same.
    _back->setAccessibleDescription(QStringLiteral("To the previous screen (Esc)"));
    _back->setCursor(Qt::PointingHandCursor);
    showFocusRingForKeyboard(_back);
    _back->hide();
    connect(_back, &QToolButton::clicked, this, &TitleBar::backClicked);
    _title->setObjectName(QStringLiteral("titleBarTitle"));
    _title->setTextFormat(Qt::PlainText);
    _layout->setContentsMargins(8, 0, 12, 0);
    _layout->setSpacing(8);
    _layout->addWidget(_back);
    _layout->addSpacing(8);
    _layout->addWidget(_title, 1);
}

QString TitleBar::title() const {
    return _title->text();
}

void TitleBar::setBackVisible(bool visible) {
    _back->setVisible(visible);
}

void TitleBar::addAction(QWidget* action) {
    action->setParent(this);
    if (action->focusPolicy() & Qt::TabFocus) {
        showFocusRingForKeyboard(action);
    }
    _layout->addWidget(action);
}

}  // namespace tarvik
