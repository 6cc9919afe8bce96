#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>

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

// A small line chart of full width and a fixed height. Screen readers see a chart named by its
// accessible name ("Trend" unless set) with a summary of the values as its description:
// "12 values from 3.1 to 9.8, the newest 4.2", each figure written by the value format.
class Sparkline : public QWidget {
    Q_OBJECT
public:
    using ValueFormat = std::function<QString(double)>;

    explicit Sparkline(int height, QWidget* parent = nullptr);
    void setValues(QList<double> values);
    // How the summary writes a value ("4.2 ms"); set it before the values.
    void setValueFormat(ValueFormat format) { _format = std::move(format); }
    // What a reader hears of the values now shown.
    QString summary() const;
    // In drawing order, left to right.
    const QList<double>& values() const { return _painter.values(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SparklinePainter _painter{{}};
    ValueFormat _format;
};

}  // namespace tarvik
