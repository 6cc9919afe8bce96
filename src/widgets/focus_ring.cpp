#include "widgets/focus_ring.h"

#include "widgets/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace tarvik {

namespace {

constexpr int kRingWidth = 2;

bool isEnterKey(const QKeyEvent* key) {
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           modifiers == Qt::NoModifier;
}

class FocusRing : public QObject {
public:
    FocusRing(QWidget* widget, int radius) : QObject(widget), _radius(radius) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
            case QEvent::FocusIn: {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                _mark(widget, reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                  reason == Qt::ShortcutFocusReason);
                break;
            }
            case QEvent::FocusOut:
                _mark(widget, false);
                break;
            case QEvent::KeyPress:
                return _pressOnEnter(widget, static_cast<QKeyEvent*>(event));
            case QEvent::Paint:
                if (widget->property("focusVisible").toBool()) {
                    // The widget paints itself first (QWidget::event is protected, QObject's is
                    // not), then the ring goes on top inside the same paint event.
                    static_cast<QObject*>(widget)->event(event);
                    _paintRing(widget);
                    return true;
                }
                break;
            default:
                break;
        }
        return false;
    }

private:
    // A button with automatic default turned off ignores Enter; keyboard users expect Enter to
    // press whatever holds the focus, as Space does.
    static bool _pressOnEnter(QWidget* widget, QKeyEvent* key) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (!button || !isEnterKey(key)) {
            return false;
        }
        if (!key->isAutoRepeat() && button->isEnabled()) {
            button->click();
        }
        return true;
    }

    void _paintRing(QWidget* widget) const {
        const QRectF box = QRectF(widget->rect());
        const double radius =
            _radius >= 0 ? _radius : std::min(10.0, std::min(box.width(), box.height()) / 2);
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // A light ring on the edge with a dark line inside it: it stands out on a dark card and
        // on a filled accent button alike.
        const double half = kRingWidth / 2.0;
        painter.setPen(QPen(tarvikTheme().onSurface, kRingWidth));
        painter.drawRoundedRect(box.adjusted(half, half, -half, -half),
                                std::max(0.0, radius - half), std::max(0.0, radius - half));
        const double inner = kRingWidth + 0.5;
        painter.setPen(QPen(tarvikTheme().background, 1));
        painter.drawRoundedRect(box.adjusted(inner, inner, -inner, -inner),
                                std::max(0.0, radius - inner), std::max(0.0, radius - inner));
    }

    static void _mark(QWidget* widget, bool visible) {
        if (widget->property("focusVisible").toBool() == visible) {
            return;
        }
        widget->setProperty("focusVisible", visible);
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }

    int _radius;
};

}  // namespace

void showFocusRingForKeyboard(QWidget* widget, int radius) {
    if (widget->property("keyboardStop").toBool()) {
        return;
    }
    widget->setProperty("keyboardStop", true);
    widget->installEventFilter(new FocusRing(widget, radius));
}

}  // namespace tarvik
