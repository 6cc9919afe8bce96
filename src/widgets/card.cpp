#include "widgets/card.h"

#include "widgets/accessibility.h"
#include "widgets/focus_ring.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace tarvik {

Card::Card(QWidget* parent) : QFrame(parent), _body(new QVBoxLayout(this)) {
    installTarvikAccessibility();
    setProperty("role", QStringLiteral("card"));
    showFocusRingForKeyboard(this, kRadius);
    _body->setContentsMargins(16, 14, 16, 14);
    _body->setSpacing(8);
}

void Card::setClickable(bool clickable) {
    _clickable = clickable;
    setFocusPolicy(clickable && !_delegate ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _setFlag("clickable", clickable);
}

void Card::setSelected(bool selected) {
    const bool changed = !_selectable || isSelected() != selected;
    _selectable = true;
    _setFlag("selected", selected);
    if (changed) {
        QAccessible::State state;
        state.checked = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
}

void Card::setHighlighted(bool highlighted) {
    _setFlag("highlighted", highlighted);
}

void Card::delegateTo(QAbstractButton* button) {
    _delegate = button;
    setClickable(true);
}

QAbstractButton* Card::delegate() const {
    return _delegate;
}

void Card::click() {
    if (!_clickable || !isEnabled()) {
        return;
    }
    if (_delegate) {
        _delegate->click();
        return;
    }
    emit clicked();
}

void Card::_setFlag(const char* name, bool on) {
    setProperty(name, on);
    style()->unpolish(this);
    style()->polish(this);
}

void Card::mouseReleaseEvent(QMouseEvent* event) {
    if (_clickable && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        click();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void Card::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (_clickable && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        if (!event->isAutoRepeat()) {
            click();
        }
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace tarvik
