#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace tarvik {

// Draws a series as one open line: lowest value at the bottom edge, highest at the top, a flat
// series at mid-height; non-finite values are left out.
class SparklinePainter {
public:
    explicit SparklinePainter(QList<double> values) : _values(std::move(values)) {}

    // The points of the line in an area of `size`; empty when nothing is to be drawn.
    QList<QPointF> points(const QSizeF& size) const;
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const SparklinePainter& old) const { return old._values != _values; }
    const QList<double>& values() const { return _values; }

private:
    QList<double> _values;
};

// A small line chart of full width and a fixed height.
class Sparkline : public QWidget {
    Q_OBJECT
public:
    explicit Sparkline(int height, QWidget* parent = nullptr);
    void setValues(QList<double> values);
    // In drawing order, left to right.
    const QList<double>& values() const { return _painter.values(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SparklinePainter _painter{{}};
};

}  // namespace tarvik
