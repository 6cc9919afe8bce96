#include "widgets/card.h"

#include "widgets/focus_ring.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace tarvik {

Card::Card(QWidget* parent) : QFrame(parent), _body(new QVBoxLayout(this)) {
    setProperty("role", QStringLiteral("card"));
    showFocusRingForKeyboard(this);
    _body->setContentsMargins(16, 14, 16, 14);
    _body->setSpacing(8);
}

void Card::setClickable(bool clickable) {
    _clickable = clickable;
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _setFlag("clickable", clickable);
}

void Card::setSelected(bool selected) {
    _setFlag("selected", selected);
}

void Card::setHighlighted(bool highlighted) {
    _setFlag("highlighted", highlighted);
}

void Card::_setFlag(const char* name, bool on) {
    setProperty(name, on);
    style()->unpolish(this);
    style()->polish(this);
}

void Card::mouseReleaseEvent(QMouseEvent* event) {
    if (_clickable && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        emit clicked();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void Card::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (_clickable && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace tarvik
