#pragma once

#include "ping/ping_sample.h"

#include <QList>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace tarvik {

// One mark per probe, oldest on the left, in a fixed number of slots: answered in the accent
// colour, no answer red, not sent amber. A window not yet full leaves the right empty.
class ProbeStripPainter {
public:
    ProbeStripPainter(QList<PingSample> samples, int slotCount)
        : _samples(std::move(samples)), _slots(slotCount) {}

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const ProbeStripPainter& old) const;
    const QList<PingSample>& samples() const { return _samples; }

private:
    QList<PingSample> _samples;
    int _slots;
};

// What a screen reader hears of a strip: "Last 60 probes: 2 lost, the newest 0.04 ms".
QString probeStripSummary(const QList<PingSample>& samples);

// The strip as a widget of full width and a fixed height; readers see a chart named "Probes"
// with the summary as its description.
class ProbeStrip : public QWidget {
    Q_OBJECT
public:
    ProbeStrip(int slotCount, int height, QWidget* parent = nullptr);
    void setSamples(QList<PingSample> samples);
    const QList<PingSample>& samples() const { return _painter.samples(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _slots;
    ProbeStripPainter _painter;
};

// The strip's and the screen's colours for one outcome.
QColor probeColor(PingOutcome outcome);

}  // namespace tarvik
