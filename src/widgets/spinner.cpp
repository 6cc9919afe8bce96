#include "widgets/spinner.h"

#include <QPainter>

namespace tarvik {

Spinner::Spinner(int diameter, const QColor& color, QWidget* parent)
    : QWidget(parent), _color(color) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _rotation.setStartValue(0.0);
    _rotation.setEndValue(360.0);
    _rotation.setDuration(900);
    _rotation.setLoopCount(-1);
    connect(&_rotation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = qMax(2.0, width() / 10.0);
    QPen pen(_color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    const int start = -static_cast<int>(_rotation.currentValue().toDouble() * 16);
    painter.drawArc(box, start, 270 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _rotation.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    _rotation.stop();
    QWidget::hideEvent(event);
}

}  // namespace tarvik
