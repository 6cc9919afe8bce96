#include "widgets/snack_bar.h"

#include "widgets/focus_ring.h"

#include <QEvent>
#include <QPushButton>

namespace tarvik {

SnackBar* SnackBar::show(QWidget* host, const QString& text, std::chrono::milliseconds duration) {
    return show(host, text, duration, Action{});
}

SnackBar* SnackBar::show(QWidget* host, const QString& text, std::chrono::milliseconds duration,
                         Action action) {
    for (SnackBar* old : host->findChildren<SnackBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    std::optional<Action> offered;
    if (!action.text.isEmpty()) {
        offered = std::move(action);
    }
    auto* bar = new SnackBar(host, text, duration, std::move(offered));
    bar->QLabel::show();
    bar->raise();
    return bar;
}

SnackBar::SnackBar(QWidget* host, const QString& text, std::chrono::milliseconds duration,
                   std::optional<Action> action)
    : QLabel(text, host) {
    setObjectName(QStringLiteral("snackBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // The style sheet's padding arrives as contents margins; the action's room is added to them.
    ensurePolished();
    _padding = contentsMargins();
    if (action) {
        _action = new QPushButton(action->text, this);
        _action->setObjectName(QStringLiteral("snackBarAction"));
        _action->setCursor(Qt::PointingHandCursor);
        _action->setAutoDefault(false);
        showFocusRingForKeyboard(_action);
        connect(_action, &QPushButton::clicked, this, [this, run = std::move(action->run)] {
            hide();
            deleteLater();
            if (run) {
                run();
            }
        });
    }
    host->installEventFilter(this);
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
    });
    _timer.start(duration);
    _place();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        _place();
    }
    return QLabel::eventFilter(watched, event);
}

void SnackBar::_place() {
    const QWidget* host = parentWidget();
    const int margin = 16;
    const int width = qMin(host->width() - 2 * margin, 440);
    setFixedWidth(qMax(width, 0));
    if (_action) {
        // The text wraps beside the action, which sits at the right end, centred in height.
        _action->adjustSize();
        QMargins room = _padding;
        room.setRight(_padding.right() + _action->width());
        setContentsMargins(room);
    }
    adjustSize();
    if (_action) {
        _action->move(this->width() - _action->width() - 8, (height() - _action->height()) / 2);
    }
    move((host->width() - this->width()) / 2, host->height() - height() - margin);
}

}  // namespace tarvik
