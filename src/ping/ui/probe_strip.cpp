#include "ping/ui/probe_strip.h"

#include "core/format.h"
#include "widgets/accessibility.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace tarvik {

namespace {

const QColor kBackground(0x0A, 0x10, 0x1F);
const QColor kLost(0xEF, 0x44, 0x44);
const QColor kNotSent(0xF5, 0x9E, 0x0B);

}  // namespace

QColor probeColor(PingOutcome outcome) {
    if (isAnswered(outcome)) {
        return tarvikTheme().primary;
    }
    return isLost(outcome) ? kLost : kNotSent;
}

void ProbeStripPainter::paint(QPainter& painter, const QSizeF& size) const {
    if (size.width() <= 0 || size.height() <= 0 || _slots <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(QPointF(0, 0), size), 3, 3);
    painter.fillPath(background, kBackground);
    const double slot = size.width() / _slots;
    const double bar = slot > 2 ? slot - 1 : slot;
    const qsizetype count = std::min<qsizetype>(_samples.size(), _slots);
    for (qsizetype i = 0; i < count; ++i) {
        painter.fillRect(QRectF(double(i) * slot, 0, bar, size.height()),
                         probeColor(_samples.at(i).outcome));
    }
    painter.restore();
}

bool ProbeStripPainter::shouldRepaint(const ProbeStripPainter& old) const {
    if (old._samples.size() != _samples.size()) {
        return true;
    }
    return !_samples.isEmpty() && old._samples.last().seq != _samples.last().seq;
}

QString probeStripSummary(const QList<PingSample>& samples) {
    if (samples.isEmpty()) {
        return QStringLiteral("No probes yet");
    }
    const auto lost = std::count_if(samples.begin(), samples.end(),
                                    [](const PingSample& s) { return isLost(s.outcome); });
    const auto unsent = std::count_if(samples.begin(), samples.end(), [](const PingSample& s) {
        return !isAnswered(s.outcome) && !isLost(s.outcome);
    });
    const PingSample& newest = samples.last();
    QString line = QStringLiteral("Last %1 probes: %2 lost").arg(samples.size()).arg(lost);
    if (unsent > 0) {
        line += QStringLiteral(", %1 not sent").arg(unsent);
    }
    return line + QStringLiteral(", the newest ") +
           (newest.rttMs ? formatMs(newest.rttMs) : pingOutcomeWords(newest.outcome));
}

ProbeStrip::ProbeStrip(int slotCount, int height, QWidget* parent)
    : QWidget(parent), _slots(slotCount), _painter({}, slotCount) {
    readAsChart(this);
    setAccessibleName(QStringLiteral("Probes"));
    setAccessibleDescription(probeStripSummary({}));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProbeStrip::setSamples(QList<PingSample> samples) {
    ProbeStripPainter next(std::move(samples), _slots);
    const bool repaint = next.shouldRepaint(_painter);
    _painter = std::move(next);
    if (repaint) {
        update();
        setAccessibleDescription(probeStripSummary(_painter.samples()));
    }
}

void ProbeStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    _painter.paint(painter, size());
}

}  // namespace tarvik
