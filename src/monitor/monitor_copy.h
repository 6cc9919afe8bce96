#pragma once

#include "monitor/monitor_types.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tarvik {

// "Tarvik: Office NAS has slowed"; an outage: "Office NAS stopped answering" (the internet:
// "The internet test has failed twice in a row"); its end: "Office NAS is answering again".
QString monitorAlertTitle(const MonitorAlert& alert);

// "3 runs in a row at 60.0 Mbps or below, against a baseline of 100.0 Mbps — about 40% down.";
// an outage: "2 runs in a row couldn't complete. " and the last run's reason; its end: "The
// outage lasted 12 minutes: 3 runs in a row couldn't complete."
QString monitorAlertBody(const MonitorAlert& alert);

// The line under the live chart: failures first, then a low streak, then the baseline's state.
QString monitorProgressLine(const MonitorAssessment& assessment);

// Where the session stands: "Running now · building a baseline, 8 more runs.", "Next run at
// 10:15 · watching.", "Stopped at 10:42 after 7 runs."; empty when idle.
QString monitorStatusLine(const MonitorSessionStatus& status);

// The home screen's Monitoring tile while a session runs: the standing alert's title, else
// "Watching Office NAS · next run 22:27" ("· running now" during a run; a no-break space before
// the dot); empty when no session
// runs. `name` is what the session calls its target.
QString monitorTileLine(const MonitorSessionStatus& status, MonitorTargetKind kind,
                        const QString& name, const std::optional<MonitorAlert>& standing);

// The alert rules in plain words, from the settings: slowdowns and outages.
QString monitorRuleSentence(const RegressionSettings& settings = {});

// "15 minutes", "1 hour", "3 hours".
QString monitorIntervalLabel(std::chrono::milliseconds interval);

// How much data monitoring costs: nothing on the LAN, else an estimate from measured speeds.
QString monitorDataUseLine(const MonitorTarget& target, std::chrono::milliseconds interval,
                           std::optional<double> downloadMbps, std::optional<double> uploadMbps);

namespace monitorcopy {
// A duration in words, as the interval labels put it: "6 hours".
QString _durationWords(std::chrono::milliseconds duration);
// How long something lasted: "40 seconds", "12 minutes", "1 hour 5 minutes".
QString _elapsedWords(std::chrono::milliseconds duration);
}  // namespace monitorcopy

}  // namespace tarvik
