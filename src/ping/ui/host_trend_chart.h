#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace tarvik {

// One host's answered round trips (oldest first) in the colour the screen gives that host.
struct HostTrend {
    QColor color;
    QList<double> values;

    bool operator==(const HostTrend&) const = default;
};

// Several hosts' round trips as lines on one shared logarithmic scale, so the hosts compare at a
// glance: the lowest time of all at the bottom, the highest at the top, each line across the full
// width.
class HostTrendPainter {
public:
    explicit HostTrendPainter(QList<HostTrend> trends) : _trends(std::move(trends)) {}

    // The points of one host's line in an area of `size`; empty when it has fewer than two.
    QList<QPointF> points(qsizetype trend, const QSizeF& size) const;
    void paint(QPainter& painter, const QSizeF& size) const;
    const QList<HostTrend>& trends() const { return _trends; }

private:
    QList<HostTrend> _trends;
};

// What a screen reader hears of the shared chart: the newest round trip of each line.
QString hostTrendSummary(const QList<HostTrend>& trends);

// The shared chart as a widget of full width and a fixed height, read as a chart with that
// summary.
class HostTrendChart : public QWidget {
    Q_OBJECT
public:
    HostTrendChart(int height, QWidget* parent = nullptr);
    void setTrends(QList<HostTrend> trends);
    const QList<HostTrend>& trends() const { return _painter.trends(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HostTrendPainter _painter{{}};
};

// The colour of the screen's host at `index` (0 to 3): its line, its dot and its row.
QColor pingHostColor(qsizetype index);

}  // namespace tarvik
