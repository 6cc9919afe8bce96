#pragma once

#include "cli/metrics_text.h"
#include "ping/ping_method.h"
#include "ping/ping_sample.h"
#include "ping/ping_snapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tarvik {

// What `tarvik-cli ping --metrics` serves: probes sent, answered, lost and never sent since the
// start, the loss ratio of the window, and the round-trip times as a histogram (0.1 ms to 2 s).
// Every series names its target (the host, with the port for TCP connect) and its method; the
// help texts say what each counts for that method.
class PingMetrics {
public:
    PingMetrics(const QString& host, int port, PingMethod method);

    // An attempt was recorded: `sample`, in the session `snapshot` now shows.
    void add(const PingSample& sample, const PingSnapshot& snapshot);

    // Everything as Prometheus' text format; only what has been measured.
    QByteArray text() const;
    // The same for several sessions (tarvik-cli ping with several hosts): each family once, a
    // sample per session.
    static QByteArray text(const QList<const PingMetrics*>& sessions);

    // The histogram's upper bounds in seconds, +Inf apart.
    static const QList<double>& bucketBounds();

private:
    MetricsText::Labels _labels() const;
    void _histogram(MetricsText& out) const;

    QString _target;
    PingMethod _method;
    qint64 _answered = 0;
    qint64 _lost = 0;
    qint64 _unsent = 0;
    QList<qint64> _buckets;  // per bound, not yet cumulative
    qint64 _timed = 0;
    double _secondsSum = 0;
    std::optional<double> _windowLossPercent;
};

}  // namespace tarvik
