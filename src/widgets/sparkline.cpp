#include "widgets/sparkline.h"

#include "widgets/accessibility.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarvik {

QList<QPointF> SparklinePainter::points(const QSizeF& size) const {
    if (size.width() <= 0 || size.height() <= 0) {
        return {};
    }
    QList<double> kept;
    std::copy_if(_values.begin(), _values.end(), std::back_inserter(kept),
                 [](double v) { return std::isfinite(v); });
    if (kept.size() < 2) {
        return {};
    }
    const auto [low, high] = std::minmax_element(kept.begin(), kept.end());
    const double min = *low;
    const double max = *high;
    QList<QPointF> points;
    const auto n = static_cast<double>(kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const double normalised = max == min ? 0.5 : (kept[i] - min) / (max - min);
        points.append({static_cast<double>(i) * size.width() / (n - 1),
                       size.height() - normalised * size.height()});
    }
    return points;
}

void SparklinePainter::paint(QPainter& painter, const QSizeF& size) const {
    const QList<QPointF> line = points(size);
    if (line.isEmpty()) {
        return;
    }
    QPainterPath path(line.first());
    for (qsizetype i = 1; i < line.size(); ++i) {
        path.lineTo(line[i]);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tarvikTheme().primary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

Sparkline::Sparkline(int height, QWidget* parent) : QWidget(parent) {
    readAsChart(this);
    setAccessibleName(QStringLiteral("Trend"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Sparkline::setValues(QList<double> values) {
    SparklinePainter next(std::move(values));
    if (next.shouldRepaint(_painter)) {
        _painter = std::move(next);
        update();
    }
    setAccessibleDescription(summary());
}

void Sparkline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    _painter.paint(painter, size());
}

QString Sparkline::summary() const {
    QList<double> kept;
    std::copy_if(values().begin(), values().end(), std::back_inserter(kept),
                 [](double v) { return std::isfinite(v); });
    if (kept.isEmpty()) {
        return QStringLiteral("No values yet");
    }
    const auto write = [this](double v) {
        return _format ? _format(v) : QString::number(v, 'g', 3);
    };
    const auto [low, high] = std::minmax_element(kept.begin(), kept.end());
    return QStringLiteral("%1 values from %2 to %3, the newest %4")
        .arg(kept.size())
        .arg(write(*low), write(*high), write(kept.last()));
}

}  // namespace tarvik
