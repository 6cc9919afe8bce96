#pragma once

#include "ping/ping_sample.h"
#include "ping/ping_snapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tarvik {

// What `tarvik-cli ping --metrics` serves: probes sent, answered, lost and never sent since the
// start, the loss ratio of the window, and the round-trip times as a histogram (0.1 ms to 2 s).
class PingMetrics {
public:
    PingMetrics(const QString& host, int port);

    // An attempt was recorded: `sample`, in the session `snapshot` now shows.
    void add(const PingSample& sample, const PingSnapshot& snapshot);

    // Everything as Prometheus' text format; only what has been measured.
    QByteArray text() const;

    // The histogram's upper bounds in seconds, +Inf apart.
    static const QList<double>& bucketBounds();

private:
    QString _target;
    qint64 _answered = 0;
    qint64 _lost = 0;
    qint64 _unsent = 0;
    QList<qint64> _buckets;  // per bound, not yet cumulative
    qint64 _timed = 0;
    double _secondsSum = 0;
    std::optional<double> _windowLossPercent;
};

}  // namespace tarvik
