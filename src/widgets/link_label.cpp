#include "widgets/link_label.h"

#include "widgets/accessibility.h"
#include "widgets/focus_ring.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tarvik {

LinkLabel::LinkLabel(const QString& name, const QUrl& url, QWidget* parent)
    : QLabel(url.toString(), parent), _url(url) {
    installTarvikAccessibility();
    setTextFormat(Qt::PlainText);
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    showFocusRingForKeyboard(this, 4);
}

void LinkLabel::open() {
    QDesktopServices::openUrl(_url);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open();
    }
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        open();
        return;
    }
    QLabel::keyPressEvent(event);
}

}  // namespace tarvik
