#include "monitor/schedule_service.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

// The median of the newest measured runs among the first `end` samples; none while too few
// measured runs exist to trust it.
std::optional<double> baselineFor(const QList<MonitorSample>& samples, qsizetype end,
                                  const RegressionSettings& settings) {
    QList<double> downloads;
    for (qsizetype i = 0; i < end; ++i) {
        if (samples[i].isMeasured()) {
            downloads.append(*samples[i].downloadMbps);
        }
    }
    if (downloads.size() < settings.minBaselineRuns) {
        return std::nullopt;
    }
    const qsizetype window = std::min<qsizetype>(downloads.size(), settings.baselineWindow);
    return medianOf(downloads.mid(downloads.size() - window));
}

// Failed runs in a row that end just before position `end`.
int failedRunsBefore(const QList<MonitorSample>& samples, qsizetype end) {
    int failed = 0;
    for (qsizetype i = end - 1; i >= 0 && !samples[i].isMeasured(); --i) {
        ++failed;
    }
    return failed;
}

// Whether the `failed` runs in a row that end before `end` were already alerted as an outage:
// an outage alert came at or after their first run. When no measured run is left before them
// (the oldest samples have been dropped), the whole kept series is that outage.
bool outageAlerted(const QList<MonitorSample>& samples, qsizetype end, int failed,
                   const std::optional<QDateTime>& lastOutageAlertAt) {
    if (!lastOutageAlertAt) {
        return false;
    }
    const qsizetype first = end - failed;
    return first == 0 || *lastOutageAlertAt >= samples[first].at;
}

}  // namespace

std::optional<double> medianOf(QList<double> values) {
    if (values.isEmpty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    if (values.size() % 2 == 1) {
        return values[middle];
    }
    return (values[middle - 1] + values[middle]) / 2;
}

MonitorAssessment evaluateMonitorSeries(const std::optional<QDateTime>& lastAlertAt,
                                        const QDateTime& now, const QList<MonitorSample>& samples,
                                        const RegressionSettings& settings,
                                        const std::optional<QDateTime>& lastOutageAlertAt) {
    const qsizetype n = samples.size();
    const int failureStreak = failedRunsBefore(samples, n);

    // Positions of the measured runs, oldest first: the low streak walks them from the newest
    // and steps over failed runs, which say nothing about speed.
    QList<qsizetype> measured;
    for (qsizetype i = 0; i < n; ++i) {
        if (samples[i].isMeasured()) {
            measured.append(i);
        }
    }
    const qsizetype m = measured.size();

    // The longest qualifying tail wins: a short tail may miss against a baseline that already
    // holds low runs while a longer one still qualifies against its earlier baseline.
    int streak = 0;
    std::optional<double> baseline;
    for (qsizetype k = 1; k <= m; ++k) {
        const std::optional<double> b = baselineFor(samples, measured[m - k], settings);
        if (!b) {
            break;
        }
        const bool allLow = std::all_of(measured.end() - k, measured.end(), [&](qsizetype i) {
            return *samples[i].downloadMbps < settings.dropRatio * *b;
        });
        if (allLow) {
            streak = static_cast<int>(k);
            baseline = b;
        }
    }
    if (streak == 0) {
        baseline = baselineFor(samples, n, settings);
    }
    const int baselineRuns =
        static_cast<int>(std::min<qsizetype>(m - streak, settings.baselineWindow));

    std::optional<QDateTime> streakStartedAt;
    if (streak > 0) {
        streakStartedAt = samples[measured[m - streak]].at;
    }
    const bool newestMeasured = n > 0 && samples.last().isMeasured();
    const bool alreadyAlerted = lastAlertAt && streakStartedAt && *lastAlertAt >= *streakStartedAt;
    const bool inCooldown = lastAlertAt && lastAlertAt->msecsTo(now) < settings.cooldown.count();

    const int ready = settings.runsBeforeAlertPossible();
    MonitorAssessment assessment;
    assessment.baselineMbps = baseline;
    assessment.baselineRuns = baselineRuns;
    assessment.lowStreak = streak;
    assessment.failureStreak = failureStreak;
    assessment.runsUntilReady = static_cast<int>(std::clamp<qsizetype>(ready - n, 0, ready));
    // A slowdown is told by a run that measured; a failed newest run is the outage rule's.
    assessment.shouldAlert =
        newestMeasured && streak >= settings.consecutiveRuns && !alreadyAlerted && !inCooldown;
    assessment.streakStartedAt = streakStartedAt;
    if (newestMeasured) {
        assessment.latestMbps = samples.last().downloadMbps;
    }

    if (failureStreak > 0) {
        assessment.outageStartedAt = samples[n - failureStreak].at;
        assessment.shouldAlertOutage = failureStreak >= settings.outageRuns &&
                                       !outageAlerted(samples, n, failureStreak, lastOutageAlertAt);
    } else if (newestMeasured) {
        const int before = failedRunsBefore(samples, n - 1);
        if (before > 0 && outageAlerted(samples, n - 1, before, lastOutageAlertAt)) {
            assessment.outageEnded = true;
            assessment.endedOutageRuns = before;
        }
    }
    return assessment;
}

qint64 estimatedRunBytes(double downloadMbps, double uploadMbps) {
    constexpr double kSeconds = 10;
    const double bytes = downloadMbps * 1e6 / 8 * kSeconds + uploadMbps * 1e6 / 8 * kSeconds;
    if (!std::isfinite(bytes) || !(bytes > 0)) {
        return 0;
    }
    return std::llround(bytes);
}

qint64 estimatedDailyBytes(qint64 bytesPerRun, std::chrono::milliseconds interval) {
    if (interval.count() <= 0) {
        return 0;
    }
    constexpr double kDayMs = 86'400'000;
    // llround rounds halves away from zero.
    return std::llround(static_cast<double>(bytesPerRun) * (kDayMs / interval.count()));
}

QString formatBytes(qint64 bytes) {
    if (bytes < 1'000'000'000) {
        return QString::number(bytes / 1e6, 'f', 0) + QStringLiteral(" MB");
    }
    return QString::number(bytes / 1e9, 'f', 1) + QStringLiteral(" GB");
}

}  // namespace tarvik
