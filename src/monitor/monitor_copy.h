#pragma once

#include "monitor/monitor_types.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tarvik {

// "Tarvik: 192.168.1.20:52520 has slowed"
QString monitorAlertTitle(const MonitorAlert& alert);

// "3 runs in a row at 60.0 Mbps or below, against a baseline of 100.0 Mbps — about 40% down."
QString monitorAlertBody(const MonitorAlert& alert);

// The line under the live chart: failures first, then a low streak, then the baseline's state.
QString monitorProgressLine(const MonitorAssessment& assessment);

// Where the session stands: "Running now · building a baseline, 8 more runs.", "Next run at
// 10:15 · watching.", "Stopped at 10:42 after 7 runs."; empty when idle.
QString monitorStatusLine(const MonitorSessionStatus& status);

// The alert rule in plain words, from the settings.
QString monitorRuleSentence(const RegressionSettings& settings = {});

// "15 minutes", "1 hour", "3 hours".
QString monitorIntervalLabel(std::chrono::milliseconds interval);

// How much data monitoring costs: nothing on the LAN, else an estimate from measured speeds.
QString monitorDataUseLine(const MonitorTarget& target, std::chrono::milliseconds interval,
                           std::optional<double> downloadMbps, std::optional<double> uploadMbps);

namespace monitorcopy {
// A duration in words, as the interval labels put it: "6 hours".
QString _durationWords(std::chrono::milliseconds duration);
}  // namespace monitorcopy

}  // namespace tarvik
