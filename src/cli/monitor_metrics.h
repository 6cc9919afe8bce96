#pragma once

#include "monitor/monitor_scheduler.h"
#include "monitor/monitor_types.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace tarvik {

// What `tarvik-cli monitor --metrics` serves: the figures of the newest measured run, the
// baseline, the low streak and whether an alert stands, and counters over the whole session
// (not only the 200 runs a snapshot keeps): runs, failures, outages and rows the history could
// not take. Labelled with the target and its kind.
class MonitorMetrics {
public:
    explicit MonitorMetrics(MonitorTarget target);

    // A run ended: `sample` is the new run, `snapshot` the series that now holds it.
    void addRun(const MonitorSample& sample, const MonitorSnapshot& snapshot);

    // Runs whose history row could not be written, since the start.
    void setHistoryLost(qint64 rows) { _historyLost = rows; }

    // Everything as Prometheus' text format; only what has been measured.
    QByteArray text() const;

    // "lan" or "internet", the `kind` label.
    static QString kindLabel(const MonitorTarget& target);

private:
    MonitorTarget _target;
    qint64 _runs = 0;
    QMap<QString, qint64> _failures;  // by the phase each failed in; "unknown" when not said
    qint64 _outages = 0;
    qint64 _historyLost = 0;
    std::optional<MonitorAlert> _seenAlert;      // the newest alert counted
    std::optional<QDateTime> _lastRegressionAt;  // the newest slowdown alert
    std::optional<MonitorSnapshot> _snapshot;
};

}  // namespace tarvik
