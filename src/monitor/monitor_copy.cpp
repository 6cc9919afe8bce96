#include "monitor/monitor_copy.h"

#include "monitor/schedule_service.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

QString oneDecimal(double value) {
    return QString::number(value, 'f', 1);
}

}  // namespace

namespace monitorcopy {
QString _durationWords(std::chrono::milliseconds duration) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
    if (minutes < 60) {
        return QStringLiteral("%1 minutes").arg(minutes);
    }
    const auto hours = minutes / 60;
    return hours == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(hours);
}

QString _elapsedWords(std::chrono::milliseconds duration) {
    const qint64 seconds =
        std::max<qint64>(0, std::llround(static_cast<double>(duration.count()) / 1000.0));
    if (seconds < 60) {
        return seconds == 1 ? QStringLiteral("1 second")
                            : QStringLiteral("%1 seconds").arg(seconds);
    }
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60) {
        return minutes == 1 ? QStringLiteral("1 minute")
                            : QStringLiteral("%1 minutes").arg(minutes);
    }
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    const QString hourWords =
        hours == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(hours);
    if (rest == 0) {
        return hourWords;
    }
    return hourWords + u' ' +
           (rest == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(rest));
}
}  // namespace monitorcopy

namespace {

QString alertName(const MonitorAlert& alert) {
    return alert.targetName.isEmpty() ? alert.target.shownName() : alert.targetName;
}

bool isInternet(const MonitorAlert& alert) {
    return alert.target.kind == MonitorTargetKind::internet;
}

QString timesWord(int times) {
    return times == 2 ? QStringLiteral("twice") : QStringLiteral("%1 times").arg(times);
}

// The title without the app's name, which a slowdown's notification carries.
QString alertHeadline(const MonitorAlert& alert) {
    switch (alert.kind) {
        case MonitorAlertKind::outage:
            return isInternet(alert) ? QStringLiteral("The internet test has failed %1 in a row")
                                           .arg(timesWord(alert.failedRuns))
                                     : alertName(alert) + QStringLiteral(" stopped answering");
        case MonitorAlertKind::recovery:
            return isInternet(alert) ? QStringLiteral("The internet test works again")
                                     : alertName(alert) + QStringLiteral(" is answering again");
        case MonitorAlertKind::regression:
            break;
    }
    return alertName(alert) + QStringLiteral(" has slowed");
}

}  // namespace

QString monitorAlertTitle(const MonitorAlert& alert) {
    const QString headline = alertHeadline(alert);
    return alert.kind == MonitorAlertKind::regression ? QStringLiteral("Tarvik: ") + headline
                                                      : headline;
}

QString monitorAlertBody(const MonitorAlert& alert) {
    switch (alert.kind) {
        case MonitorAlertKind::outage:
            return QStringLiteral("%1 runs in a row couldn't complete. %2")
                .arg(alert.failedRuns)
                .arg(alert.reason)
                .trimmed();
        case MonitorAlertKind::recovery:
            return QStringLiteral("The outage lasted %1: %2 in a row couldn't complete.")
                .arg(monitorcopy::_elapsedWords(alert.outageDuration),
                     alert.failedRuns == 1 ? QStringLiteral("1 run")
                                           : QStringLiteral("%1 runs").arg(alert.failedRuns));
        case MonitorAlertKind::regression:
            break;
    }
    return QStringLiteral(
               "%1 runs in a row at %2 Mbps or below, against a baseline of %3 Mbps — "
               "about %4% down.")
        .arg(alert.streak)
        .arg(oneDecimal(alert.latestMbps), oneDecimal(alert.baselineMbps))
        .arg(std::llround(alert.dropPercent()));
}

QString monitorProgressLine(const MonitorAssessment& assessment) {
    if (assessment.failureStreak == 1) {
        return QStringLiteral("The last run couldn't complete.");
    }
    if (assessment.failureStreak > 1) {
        return QStringLiteral("The last %1 runs couldn't complete.").arg(assessment.failureStreak);
    }
    if (assessment.lowStreak > 0 && assessment.baselineMbps) {
        // "4 of 3" reads as a slip: once the streak has reached the alert's count, the count
        // alone says it.
        const int needed = RegressionSettings{}.consecutiveRuns;
        const QString count = assessment.lowStreak <= needed
                                  ? QStringLiteral("%1 of %2").arg(assessment.lowStreak).arg(needed)
                                  : QString::number(assessment.lowStreak);
        return QStringLiteral("%1 runs in a row below the %2 Mbps baseline.")
            .arg(count, oneDecimal(*assessment.baselineMbps));
    }
    if (assessment.runsUntilReady == 1) {
        return QStringLiteral(
            "Building a baseline — 1 more run before a regression can be flagged.");
    }
    if (assessment.runsUntilReady > 1) {
        return QStringLiteral(
                   "Building a baseline — %1 more runs before a regression can be flagged.")
            .arg(assessment.runsUntilReady);
    }
    if (!assessment.baselineMbps) {
        return QStringLiteral("Building a baseline.");
    }
    return QStringLiteral("Baseline %1 Mbps, from the last %2 runs.")
        .arg(oneDecimal(*assessment.baselineMbps))
        .arg(assessment.baselineRuns);
}

namespace {

QString clockTime(const std::optional<QDateTime>& at) {
    return at ? at->toString(QStringLiteral("HH:mm")) : QString();
}

QString runsWord(int runs) {
    return runs == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(runs);
}

}  // namespace

QString monitorStatusLine(const MonitorSessionStatus& status) {
    QString now;
    switch (status.phase) {
        case MonitorSessionPhase::idle:
            return QString();
        case MonitorSessionPhase::stopped:
            if (status.runs == 0) {
                return QStringLiteral("Stopped at %1 before the first run finished.")
                    .arg(clockTime(status.at));
            }
            return QStringLiteral("Stopped at %1 after %2.")
                .arg(clockTime(status.at), runsWord(status.runs));
        case MonitorSessionPhase::running:
            now = QStringLiteral("Running now");
            break;
        case MonitorSessionPhase::waiting:
            now = QStringLiteral("Next run at ") + clockTime(status.at);
            break;
    }
    const QString stage =
        status.runsUntilReady > 0
            ? QStringLiteral("building a baseline, %1 more %2")
                  .arg(status.runsUntilReady)
                  .arg(status.runsUntilReady == 1 ? QStringLiteral("run") : QStringLiteral("runs"))
            : QStringLiteral("watching");
    return now + QStringLiteral(" \u00B7 ") + stage + u'.';
}

QString monitorTileLine(const MonitorSessionStatus& status, MonitorTargetKind kind,
                        const QString& name, const std::optional<MonitorAlert>& standing) {
    if (status.phase != MonitorSessionPhase::running &&
        status.phase != MonitorSessionPhase::waiting) {
        return QString();
    }
    if (standing) {
        return alertHeadline(*standing);  // the tile is Tarvik's own: no app name before it
    }
    const QString what =
        kind == MonitorTargetKind::internet ? QStringLiteral("your internet") : name;
    const QString when = status.phase == MonitorSessionPhase::waiting
                             ? QStringLiteral("next run ") + clockTime(status.at)
                             : QStringLiteral("running now");
    // A no-break space keeps the dot at the end of a line, never at the start of the next.
    return QStringLiteral("Watching ") + what + QStringLiteral("\u00A0\u00B7 ") + when;
}

QString monitorRuleSentence(const RegressionSettings& settings) {
    return QStringLiteral(
               "Tarvik says a connection has slowed only after %1 measured runs in a row come in "
               "more than %2% below the median of the runs before them; failed runs between them "
               "do not count. A single slow run never raises an alert. It needs %3 runs before a "
               "slowdown can be flagged at all, and after flagging one it stays quiet about "
               "slowdowns for %4. %5 failed runs in a row are an outage: Tarvik tells you at "
               "once, and again when a run works.")
        .arg(settings.consecutiveRuns)
        .arg(std::llround((1 - settings.dropRatio) * 100))
        .arg(settings.runsBeforeAlertPossible())
        .arg(monitorcopy::_durationWords(settings.cooldown))
        .arg(settings.outageRuns == 2 ? QStringLiteral("Two")
                                      : QString::number(settings.outageRuns));
}

QString monitorIntervalLabel(std::chrono::milliseconds interval) {
    return monitorcopy::_durationWords(interval);
}

QString monitorDataUseLine(const MonitorTarget& target, std::chrono::milliseconds interval,
                           std::optional<double> downloadMbps, std::optional<double> uploadMbps) {
    if (target.kind != MonitorTargetKind::internet) {
        return QStringLiteral(
            "This test stays on your own network — the traffic never leaves it and costs you "
            "nothing in data.");
    }
    if (!downloadMbps || !uploadMbps) {
        return QStringLiteral(
            "Each run moves real data to and from Cloudflare, in both directions, for about ten "
            "seconds each way. Run one and Tarvik will estimate the daily total from your own "
            "speed.");
    }
    const qint64 perRun = estimatedRunBytes(*downloadMbps, *uploadMbps);
    const qint64 perDay = estimatedDailyBytes(perRun, interval);
    return QStringLiteral(
               "About %1 per run at your measured speed — roughly %2 a day at this interval. "
               "That is real data on a metered connection.")
        .arg(formatBytes(perRun), formatBytes(perDay));
}

}  // namespace tarvik
