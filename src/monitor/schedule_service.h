#pragma once

#include "monitor/monitor_types.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvik {

// The median of `values`: the middle one, or the mean of the two middle ones; none for none.
std::optional<double> medianOf(QList<double> values);

// Whether the series (oldest first) shows a lasting drop in download throughput, and whether an
// outage begins or ends with its newest run. `lastAlertAt` is the last slowdown alert,
// `lastOutageAlertAt` the last outage alert. Reads nothing but its arguments.
MonitorAssessment evaluateMonitorSeries(
    const std::optional<QDateTime>& lastAlertAt, const QDateTime& now,
    const QList<MonitorSample>& samples, const RegressionSettings& settings = {},
    const std::optional<QDateTime>& lastOutageAlertAt = std::nullopt);

// Ten seconds of transfer at each measured rate, in bytes; 0 unless the sum is finite and > 0.
qint64 estimatedRunBytes(double downloadMbps, double uploadMbps);

// Bytes a day at one run per interval; 0 for an interval that is not positive.
qint64 estimatedDailyBytes(qint64 bytesPerRun, std::chrono::milliseconds interval);

// "150 MB" below a gigabyte, else "3.6 GB" (powers of ten).
QString formatBytes(qint64 bytes);

}  // namespace tarvik
