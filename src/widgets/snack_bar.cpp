#include "widgets/snack_bar.h"

#include <QEvent>

namespace tarvik {

SnackBar* SnackBar::show(QWidget* host, const QString& text, std::chrono::milliseconds duration) {
    for (SnackBar* old : host->findChildren<SnackBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    auto* bar = new SnackBar(host, text, duration);
    bar->QLabel::show();
    bar->raise();
    return bar;
}

SnackBar::SnackBar(QWidget* host, const QString& text, std::chrono::milliseconds duration)
    : QLabel(text, host) {
    setObjectName(QStringLiteral("snackBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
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
    adjustSize();
    move((host->width() - this->width()) / 2, host->height() - height() - margin);
}

}  // namespace tarvik
