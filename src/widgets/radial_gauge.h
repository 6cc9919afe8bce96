#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QPainter;

namespace tarvik {

// Draws the speed gauge: a 240° track from lower left to lower right on a log scale, a glowing
// gradient arc up to the value and a needle.
class RadialGaugePainter {
public:
    static constexpr double kStartDegrees = 135;
    static constexpr double kSpanDegrees = 240;

    RadialGaugePainter(double value, double max = 1000) : _value(value), _max(max) {}

    // ln(v + 1) / ln(max + 1) with v clamped to 0..max; 0..1.
    double _fraction() const;

    struct Geometry {
        QPointF centre;
        double radius = 0;
        std::optional<double> sweepDegrees;  // the value arc; none at 0
        QPointF needleEnd;
    };
    // None when the area is empty.
    std::optional<Geometry> geometry(const QSizeF& size) const;
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const RadialGaugePainter& old) const { return old._value != _value; }

private:
    double _value;
    double _max;
};

// The gauge as a widget: a new value animates from wherever the needle is, 400 ms ease-out.
class RadialGauge : public QWidget {
    Q_OBJECT
public:
    // The gauge itself; the widget adds kGlowRoom on every side for the glow to fade out in.
    static constexpr QSize kGaugeSize{260, 190};
    static constexpr int kGlowRoom = 24;

    explicit RadialGauge(double max = 1000, QWidget* parent = nullptr);
    QRect gaugeRect() const { return QRect(QPoint(kGlowRoom, kGlowRoom), kGaugeSize); }

    void setValue(double value);
    // Shows `value` at once, without animating: for a new scale of figures (the upload after the
    // download), where a needle sweeping down would contradict the figure beside it.
    void jumpTo(double value);
    double value() const { return _target; }
    // What the value is of ("Download"); readers hear it with the value, "Download 412 Mbps".
    void setSubject(const QString& subject);
    // The gauge as a reader hears it: the subject and the value it is heading to.
    QString spokenValue() const;
    double shownValue() const { return _shown; }
    double maximum() const { return _max; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Tells readers of the new value at most once a second, the last one always.
    void _announce();
    void _announceNow();

    double _max;
    QString _subject = QStringLiteral("Throughput");  // what every gauge of the app shows
    QElapsedTimer _sinceAnnounced;
    QTimer _announceLater;
    double _target = 0;
    double _shown = 0;
    bool _placed = false;
    QVariantAnimation _animation;
};

}  // namespace tarvik
