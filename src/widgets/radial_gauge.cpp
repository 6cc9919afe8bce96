#include "widgets/radial_gauge.h"

#include "widgets/accessibility.h"
#include "widgets/blur.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

constexpr double kTrackWidth = 14;
constexpr double kGlowWidth = 22;
constexpr double kGlowBlur = 10;
constexpr double kGlowSpread = 3 * kGlowBlur;
constexpr double kGlowResolution = 0.5;
const QColor kTrackColour(0x1E, 0x29, 0x3B);

// The point at `degrees`, measured clockwise from the positive x axis on a y-down canvas.
QPointF onCircle(const QPointF& centre, double radius, double degrees) {
    const double radians = qDegreesToRadians(degrees);
    return {centre.x() + radius * std::cos(radians), centre.y() + radius * std::sin(radians)};
}

QPainterPath arc(const QPointF& centre, double radius, double startDegrees, double sweepDegrees) {
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // Qt counts angles counter-clockwise: negate to sweep clockwise on screen.
    path.arcMoveTo(box, -startDegrees);
    path.arcTo(box, -startDegrees, -sweepDegrees);
    return path;
}

}  // namespace

double RadialGaugePainter::_fraction() const {
    const double v = std::clamp(_value, 0.0, _max);
    return std::clamp(std::log(v + 1) / std::log(_max + 1), 0.0, 1.0);
}

std::optional<RadialGaugePainter::Geometry> RadialGaugePainter::geometry(const QSizeF& size) const {
    if (size.width() <= 0 || size.height() <= 0) {
        return std::nullopt;
    }
    Geometry g;
    g.centre = QPointF(size.width() / 2, size.height() / 2);
    g.radius = std::max(16.0, std::min(size.width(), size.height()) / 2 - 14);
    const double fraction = _fraction();
    const double sweep = fraction * kSpanDegrees;
    if (fraction > 0) {
        g.sweepDegrees = sweep;
    }
    g.needleEnd = onCircle(g.centre, g.radius, kStartDegrees + sweep);
    return g;
}

void RadialGaugePainter::paint(QPainter& painter, const QSizeF& size) const {
    const std::optional<Geometry> g = geometry(size);
    if (!g) {
        return;
    }
    const TarvikTheme& theme = tarvikTheme();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kTrackColour, kTrackWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(arc(g->centre, g->radius, kStartDegrees, kSpanDegrees));

    if (g->sweepDegrees) {
        QLinearGradient gradient(g->centre.x() - g->radius, 0, g->centre.x() + g->radius, 0);
        gradient.setColorAt(0, theme.secondary);
        gradient.setColorAt(1, theme.primary);
        const QPainterPath value = arc(g->centre, g->radius, kStartDegrees, *g->sweepDegrees);

        // The glow: the arc drawn wider into a layer, blurred, then laid under the arc. The
        // layer reaches kGlowSpread beyond the area so the blur fades out instead of ending at
        // an edge; the widget leaves that much room around the gauge.
        // A blur this wide has no detail to lose at half resolution, which costs a quarter.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const qreal scale = dpr * kGlowResolution;
        const QSizeF layerSize = size + QSizeF(2 * kGlowSpread, 2 * kGlowSpread);
        QImage glow((layerSize * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        glow.fill(Qt::transparent);
        {
            QPainter layer(&glow);
            layer.setRenderHint(QPainter::Antialiasing);
            layer.scale(scale, scale);
            layer.translate(kGlowSpread, kGlowSpread);
            layer.setPen(QPen(QBrush(gradient), kGlowWidth, Qt::SolidLine, Qt::RoundCap));
            layer.drawPath(value);
        }
        gaussianBlur(glow, kGlowBlur * scale);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(-kGlowSpread, -kGlowSpread), layerSize), glow);
        painter.restore();
        painter.setPen(QPen(QBrush(gradient), kTrackWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(value);
    }

    painter.setPen(QPen(theme.onSurface, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(g->centre, g->needleEnd);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.onSurface);
    painter.drawEllipse(g->centre, 6, 6);
}

RadialGauge::RadialGauge(double max, QWidget* parent) : QWidget(parent), _max(max) {
    installTarvikAccessibility();
    setObjectName(QStringLiteral("radialGauge"));
    _announceLater.setSingleShot(true);
    connect(&_announceLater, &QTimer::timeout, this, &RadialGauge::_announceNow);
    setFixedSize(kGaugeSize + QSize(2 * kGlowRoom, 2 * kGlowRoom));
    _animation.setDuration(400);
    _animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _shown = v.toDouble();
        update();
    });
}

void RadialGauge::setValue(double value) {
    if (!_placed) {  // the first value is drawn at once
        _placed = true;
        _target = _shown = value;
        update();
        _announce();
        return;
    }
    if (value == _target) {
        return;
    }
    _target = value;
    _announce();
    _animation.stop();
    _animation.setStartValue(_shown);
    _animation.setEndValue(value);
    _animation.start();
}

void RadialGauge::jumpTo(double value) {
    _animation.stop();
    _placed = true;
    const bool changed = value != _target || value != _shown;
    _target = _shown = value;
    update();
    if (changed) {
        _announce();
    }
}

void RadialGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.translate(kGlowRoom, kGlowRoom);
    RadialGaugePainter(_shown, _max).paint(painter, kGaugeSize);
}

void RadialGauge::setSubject(const QString& subject) {
    if (subject != _subject) {
        _subject = subject;
        _announce();
    }
}

QString RadialGauge::spokenValue() const {
    return _subject + QLatin1Char(' ') + QString::number(_target, 'f', 0) + QStringLiteral(" Mbps");
}

void RadialGauge::_announce() {
    // Screen readers hear the value it is heading to, not every frame of the animation, and
    // at a pace a listener can follow, not each of the ten updates a second.
    constexpr int kCalmMs = 1000;
    if (_announceLater.isActive()) {
        return;  // the pending announcement reads the newest value
    }
    const qint64 since = _sinceAnnounced.isValid() ? _sinceAnnounced.elapsed() : kCalmMs;
    if (since >= kCalmMs) {
        _announceNow();
    } else {
        _announceLater.start(int(kCalmMs - since));
    }
}

void RadialGauge::_announceNow() {
    _sinceAnnounced.start();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace tarvik
