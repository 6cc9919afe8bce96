#include "widgets/focus_ring.h"

#include <QEvent>
#include <QFocusEvent>
#include <QStyle>
#include <QWidget>

namespace tarvik {

namespace {

class FocusRing : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            _mark(widget, reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                              reason == Qt::ShortcutFocusReason);
        } else if (event->type() == QEvent::FocusOut) {
            _mark(widget, false);
        }
        return false;
    }

private:
    static void _mark(QWidget* widget, bool visible) {
        if (widget->property("focusVisible").toBool() == visible) {
            return;
        }
        widget->setProperty("focusVisible", visible);
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
};

}  // namespace

void showFocusRingForKeyboard(QWidget* widget) {
    widget->installEventFilter(new FocusRing(widget));
}

}  // namespace tarvik
