#include "monitor/schedule_service.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

// The median of the newest measured runs before the newest `skip` samples; none while too few
// measured runs exist to trust it.
std::optional<double> baselineFor(const QList<MonitorSample>& samples, qsizetype skip,
                                  const RegressionSettings& settings) {
    QList<double> downloads;
    for (qsizetype i = 0; i < samples.size() - skip; ++i) {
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
                                        const RegressionSettings& settings) {
    const qsizetype n = samples.size();

    int failureStreak = 0;
    for (qsizetype i = n - 1; i >= 0 && !samples[i].isMeasured(); --i) {
        ++failureStreak;
    }
    int goodTail = 0;
    for (qsizetype i = n - 1; i >= 0 && samples[i].isMeasured(); --i) {
        ++goodTail;
    }

    // The longest qualifying tail wins: a short tail may miss against a baseline that already
    // holds low runs while a longer one still qualifies against its earlier baseline.
    int streak = 0;
    std::optional<double> baseline;
    for (int k = 1; k <= goodTail; ++k) {
        const std::optional<double> b = baselineFor(samples, k, settings);
        if (!b) {
            break;
        }
        const bool allLow = std::all_of(samples.end() - k, samples.end(), [&](const auto& s) {
            return *s.downloadMbps < settings.dropRatio * *b;
        });
        if (allLow) {
            streak = k;
            baseline = b;
        }
    }
    if (streak == 0) {
        baseline = baselineFor(samples, 0, settings);
    }

    int baselineRuns = 0;
    for (qsizetype i = 0; i < n - streak; ++i) {
        baselineRuns += samples[i].isMeasured() ? 1 : 0;
    }
    baselineRuns = std::min(baselineRuns, settings.baselineWindow);

    std::optional<QDateTime> streakStartedAt;
    if (streak > 0) {
        streakStartedAt = samples[n - streak].at;
    }
    const bool alreadyAlerted = lastAlertAt && streakStartedAt && *lastAlertAt >= *streakStartedAt;
    const bool inCooldown = lastAlertAt && lastAlertAt->msecsTo(now) < settings.cooldown.count();

    const int ready = settings.runsBeforeAlertPossible();
    MonitorAssessment assessment;
    assessment.baselineMbps = baseline;
    assessment.baselineRuns = baselineRuns;
    assessment.lowStreak = streak;
    assessment.failureStreak = failureStreak;
    assessment.runsUntilReady = static_cast<int>(std::clamp<qsizetype>(ready - n, 0, ready));
    assessment.shouldAlert = streak >= settings.consecutiveRuns && !alreadyAlerted && !inCooldown;
    assessment.streakStartedAt = streakStartedAt;
    if (n > 0 && samples.last().isMeasured()) {
        assessment.latestMbps = samples.last().downloadMbps;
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
