#include "ping/ui/host_trend_chart.h"

#include "core/format.h"
#include "widgets/accessibility.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tarvik {

namespace {

// Below this a round trip is as good as nothing; it keeps the logarithm finite.
constexpr double kFloorMs = 0.01;

}  // namespace

QList<QPointF> HostTrendPainter::points(qsizetype trend, const QSizeF& size) const {
    const QList<double>& values = _trends[trend].values;
    if (size.width() <= 0 || size.height() <= 0 || values.size() < 2) {
        return {};
    }
    // A host on the local network answers in a millisecond or two, one across the world in a
    // hundred: on a logarithmic scale both keep their shape instead of the near one lying flat.
    const auto scaled = [](double ms) { return std::log10(std::max(ms, kFloorMs)); };
    double min = std::numeric_limits<double>::infinity();
    double max = -min;
    for (const HostTrend& each : _trends) {
        for (const double v : each.values) {
            min = std::min(min, scaled(v));
            max = std::max(max, scaled(v));
        }
    }
    QList<QPointF> line;
    const auto last = static_cast<double>(values.size() - 1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double normalised = max == min ? 0.5 : (scaled(values[i]) - min) / (max - min);
        line.append({static_cast<double>(i) * size.width() / last,
                     size.height() - normalised * size.height()});
    }
    return line;
}

void HostTrendPainter::paint(QPainter& painter, const QSizeF& size) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (qsizetype t = 0; t < _trends.size(); ++t) {
        const QList<QPointF> line = points(t, size);
        if (line.isEmpty()) {
            continue;
        }
        QPainterPath path(line.first());
        for (qsizetype i = 1; i < line.size(); ++i) {
            path.lineTo(line[i]);
        }
        painter.setPen(QPen(_trends[t].color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
}

QString hostTrendSummary(const QList<HostTrend>& trends) {
    QStringList newest;
    for (const HostTrend& trend : trends) {
        newest << (trend.values.isEmpty() ? QStringLiteral("no answer yet")
                                          : formatMs(trend.values.last()));
    }
    if (newest.isEmpty()) {
        return QStringLiteral("No hosts yet");
    }
    return QStringLiteral("%1 hosts, the newest round trip of each in the rows' order: %2")
        .arg(trends.size())
        .arg(newest.join(QStringLiteral(", ")));
}

HostTrendChart::HostTrendChart(int height, QWidget* parent) : QWidget(parent) {
    readAsChart(this);
    setAccessibleName(QStringLiteral("Round trip of each host"));
    setAccessibleDescription(hostTrendSummary({}));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HostTrendChart::setTrends(QList<HostTrend> trends) {
    if (trends != _painter.trends()) {
        _painter = HostTrendPainter(std::move(trends));
        update();
        setAccessibleDescription(hostTrendSummary(_painter.trends()));
    }
}

void HostTrendChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    _painter.paint(painter, size());
}

QColor pingHostColor(qsizetype index) {
    // The first host keeps the accent the one-host screen uses; the others stay clear of the
    // strip's red and amber.
    static const std::array<QColor, 3> others{QColor(0xA7, 0x8B, 0xFA), QColor(0xF4, 0x72, 0xB6),
                                              QColor(0x60, 0xA5, 0xFA)};
    return index == 0 ? tarvikTheme().primary : others[std::size_t(index - 1) % others.size()];
}

}  // namespace tarvik
