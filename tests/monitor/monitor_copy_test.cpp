#include "monitor/monitor_copy.h"
#include "monitor/schedule_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

const QDateTime kAt = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

MonitorAssessment assessment(int failureStreak, int lowStreak, int runsUntilReady,
                             std::optional<double> baseline, int baselineRuns = 0) {
    MonitorAssessment a;
    a.failureStreak = failureStreak;
    a.lowStreak = lowStreak;
    a.runsUntilReady = runsUntilReady;
    a.baselineMbps = baseline;
    a.baselineRuns = baselineRuns;
    return a;
}

TEST(MonitorCopyAlert, TitleNamesTheTarget) {
    const struct {
        MonitorTarget target;
        const char* title;
    } cases[] = {
        {MonitorTarget::lanPeer(QStringLiteral("192.168.1.20"), 52520),
         "Tarvik: 192.168.1.20:52520 has slowed"},
        {MonitorTarget::internet(), "Tarvik: Internet speed test has slowed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monitorAlertTitle(MonitorAlert{kAt, c.target, 100, 60, 3}).toStdString(),
                  c.title);
    }
}

TEST(MonitorCopyAlert, AlertsCallTheServerByItsOwnNameOnceKnown) {
    MonitorTarget picked = MonitorTarget::lanPeer(QStringLiteral("10.77.0.2"), 52520);
    picked.name = QStringLiteral("Office NAS");
    const struct {
        MonitorTarget target;
        QString heardName;  // what the server said of itself in a run
        const char* title;
    } cases[] = {
        {MonitorTarget::lanPeer(QStringLiteral("10.77.0.2"), 52520),
         {},
         "Tarvik: 10.77.0.2:52520 has slowed"},
        {MonitorTarget::lanPeer(QStringLiteral("10.77.0.2"), 52520), "Office NAS",
         "Tarvik: Office NAS has slowed"},
        {picked, {}, "Tarvik: Office NAS has slowed"},
        {picked, "NAS (renamed)", "Tarvik: NAS (renamed) has slowed"},
    };
    for (const auto& c : cases) {
        MonitorAlert alert{kAt, c.target, 100, 60, 3};
        alert.targetName = c.heardName;
        EXPECT_EQ(monitorAlertTitle(alert).toStdString(), c.title);
    }
}

TEST(MonitorCopyAlert, OutageAndRecoveryInWords) {
    const MonitorTarget nas = MonitorTarget::lanPeer(QStringLiteral("10.77.0.2"), 52520);
    const QString refused = QStringLiteral(
        "Could not reach 10.77.0.2:52520. Check that Tarvik's server is running there.");
    const auto outage = [&](MonitorTarget target, int failed, QString reason) {
        MonitorAlert a{.at = kAt, .target = std::move(target), .kind = MonitorAlertKind::outage};
        a.targetName =
            a.target.kind == MonitorTargetKind::lanPeer ? QStringLiteral("Office NAS") : QString();
        a.failedRuns = failed;
        a.reason = std::move(reason);
        return a;
    };
    const auto recovery = [&](MonitorTarget target, int failed, std::chrono::milliseconds d) {
        MonitorAlert a = outage(std::move(target), failed, {});
        a.kind = MonitorAlertKind::recovery;
        a.outageDuration = d;
        return a;
    };
    const struct {
        MonitorAlert alert;
        const char* title;
        std::string body;
    } cases[] = {
        {outage(nas, 2, refused), "Office NAS stopped answering",
         "2 runs in a row couldn't complete. " + refused.toStdString()},
        {outage(MonitorTarget::internet(), 2, QStringLiteral("The test stalled.")),
         "The internet test has failed twice in a row",
         "2 runs in a row couldn't complete. The test stalled."},
        {outage(MonitorTarget::internet(), 3, {}), "The internet test has failed 3 times in a row",
         "3 runs in a row couldn't complete."},
        {recovery(nas, 2, 4s), "Office NAS is answering again",
         "The outage lasted 4 seconds: 2 runs in a row couldn't complete."},
        {recovery(nas, 3, 12min + 20s), "Office NAS is answering again",
         "The outage lasted 12 minutes: 3 runs in a row couldn't complete."},
        {recovery(MonitorTarget::internet(), 5, 2h + 5min), "The internet test works again",
         "The outage lasted 2 hours 5 minutes: 5 runs in a row couldn't complete."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monitorAlertTitle(c.alert).toStdString(), c.title);
        EXPECT_EQ(monitorAlertBody(c.alert).toStdString(), c.body);
    }
}

TEST(MonitorCopyAlert, ElapsedWords) {
    const struct {
        std::chrono::milliseconds duration;
        const char* words;
    } cases[] = {
        {0ms, "0 seconds"},         {1s, "1 second"},
        {59s, "59 seconds"},        {60s, "1 minute"},
        {89s, "1 minute"},          {90s, "2 minutes"},
        {59min, "59 minutes"},      {60min, "1 hour"},
        {61min, "1 hour 1 minute"}, {26h + 30min, "26 hours 30 minutes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monitorcopy::_elapsedWords(c.duration).toStdString(), c.words);
    }
}

TEST(MonitorCopyTile, SaysWhatIsWatchedAndWhenOrTheStandingAlert) {
    const QDateTime at(QDate(2026, 3, 2), QTime(22, 27));
    using P = MonitorSessionPhase;
    MonitorAlert outage{.at = at,
                        .target = MonitorTarget::lanPeer("10.77.0.2", 52520),
                        .kind = MonitorAlertKind::outage,
                        .targetName = "Office NAS"};
    MonitorAlert slowed{.at = at, .target = MonitorTarget::internet()};
    const struct {
        MonitorSessionStatus status;
        MonitorTargetKind kind;
        std::optional<MonitorAlert> standing;
        const char* line;
    } cases[] = {
        {{P::waiting, at, 3, 5},
         MonitorTargetKind::lanPeer,
         std::nullopt,
         "Watching Office NAS\u00A0\u00B7 next run 22:27"},
        {{P::running, at, 3, 5},
         MonitorTargetKind::lanPeer,
         std::nullopt,
         "Watching Office NAS\u00A0\u00B7 running now"},
        {{P::waiting, at, 3, 5},
         MonitorTargetKind::internet,
         std::nullopt,
         "Watching your internet\u00A0\u00B7 next run 22:27"},
        {{P::waiting, at, 3, 5},
         MonitorTargetKind::lanPeer,
         outage,
         "Office NAS stopped answering"},
        {{P::running, at, 9, 0},
         MonitorTargetKind::internet,
         slowed,
         "Internet speed test has slowed"},
        {{P::stopped, at, 3, 5}, MonitorTargetKind::lanPeer, std::nullopt, ""},
        {{P::idle, std::nullopt, 0, 8}, MonitorTargetKind::lanPeer, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monitorTileLine(c.status, c.kind, QStringLiteral("Office NAS"), c.standing)
                      .toStdString(),
                  c.line);
    }
}

TEST(MonitorCopyAlert, BodyRoundsFiguresAndDrop) {
    const struct {
        double baseline;
        double latest;
        int streak;
        const char* body;
    } cases[] = {
        {100, 60, 3,
         "3 runs in a row at 60.0 Mbps or below, against a baseline of 100.0 Mbps — about 40% "
         "down."},
        {94.27, 31.04, 5,
         "5 runs in a row at 31.0 Mbps or below, against a baseline of 94.3 Mbps — about 67% "
         "down."},
        {0, 0, 3,
         "3 runs in a row at 0.0 Mbps or below, against a baseline of 0.0 Mbps — about 0% down."},
    };
    for (const auto& c : cases) {
        const MonitorAlert alert{kAt, MonitorTarget::internet(), c.baseline, c.latest, c.streak};
        EXPECT_EQ(monitorAlertBody(alert).toStdString(), c.body);
    }
}

TEST(MonitorCopyProgress, FirstCaseThatAppliesWins) {
    const struct {
        MonitorAssessment assessment;
        const char* line;
    } cases[] = {
        {assessment(1, 0, 0, 100), "The last run couldn't complete."},
        {assessment(4, 0, 4, std::nullopt), "The last 4 runs couldn't complete."},
        {assessment(0, 1, 2, 100), "1 of 3 runs in a row below the 100.0 Mbps baseline."},
        {assessment(0, 3, 0, 100), "3 of 3 runs in a row below the 100.0 Mbps baseline."},
        // Past the alert's count, the count alone.
        {assessment(0, 4, 0, 100), "4 runs in a row below the 100.0 Mbps baseline."},
        // A low streak without a baseline falls through to the baseline lines.
        {assessment(0, 2, 0, std::nullopt), "Building a baseline."},
        {assessment(0, 0, 1, 100),
         "Building a baseline — 1 more run before a regression can be flagged."},
        {MonitorAssessment::empty(),
         "Building a baseline — 8 more runs before a regression can be flagged."},
        {assessment(0, 0, 0, std::nullopt), "Building a baseline."},
        {assessment(0, 0, 0, 87.25, 10), "Baseline 87.3 Mbps, from the last 10 runs."},
        {assessment(0, 0, 0, 100, 6), "Baseline 100.0 Mbps, from the last 6 runs."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monitorProgressLine(c.assessment).toStdString(), c.line);
    }
}

TEST(MonitorCopyProgress, WalkThroughASlowingSeries) {
    QList<MonitorSample> samples;
    const double downloads[] = {100, 100, 100, 100, 100, 60, 60, 60};
    for (int i = 0; i < 8; ++i) {
        samples.append(MonitorSample{kAt.addSecs(i * 3600), downloads[i], 10, 5, 1, std::nullopt});
    }
    const MonitorAssessment sixth =
        evaluateMonitorSeries(std::nullopt, kAt.addDays(1), samples.first(6));
    EXPECT_EQ(monitorProgressLine(sixth).toStdString(),
              "1 of 3 runs in a row below the 100.0 Mbps baseline.");
    const MonitorAssessment eighth = evaluateMonitorSeries(std::nullopt, kAt.addDays(1), samples);
    ASSERT_TRUE(eighth.shouldAlert);
    const MonitorAlert alert{kAt.addDays(1), MonitorTarget::internet(), *eighth.baselineMbps,
                             *eighth.latestMbps, eighth.lowStreak};
    EXPECT_EQ(monitorAlertBody(alert).toStdString(),
              "3 runs in a row at 60.0 Mbps or below, against a baseline of 100.0 Mbps — about "
              "40% down.");
}

TEST(MonitorCopyStatus, SaysWhatRunsNowWhatIsNextAndWhenTheSessionEnded) {
    const QDateTime at(QDate(2026, 3, 2), QTime(10, 15));
    using P = MonitorSessionPhase;
    const struct {
        MonitorSessionStatus status;
        const char* line;
    } cases[] = {
        {{P::idle, std::nullopt, 0, 8}, ""},
        {{P::running, std::nullopt, 0, 8}, "Running now \u00B7 building a baseline, 8 more runs."},
        {{P::running, at, 7, 1}, "Running now \u00B7 building a baseline, 1 more run."},
        {{P::waiting, at, 3, 5}, "Next run at 10:15 \u00B7 building a baseline, 5 more runs."},
        {{P::waiting, at, 12, 0}, "Next run at 10:15 \u00B7 watching."},
        {{P::stopped, at, 7, 1}, "Stopped at 10:15 after 7 runs."},
        {{P::stopped, at, 1, 7}, "Stopped at 10:15 after 1 run."},
        {{P::stopped, at, 0, 8}, "Stopped at 10:15 before the first run finished."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monitorStatusLine(c.status).toStdString(), c.line);
    }
}

TEST(MonitorCopyRule, ReadsInFull) {
    EXPECT_EQ(monitorRuleSentence().toStdString(),
              "Tarvik says a connection has slowed only after 3 measured runs in a row come in "
              "more than 30% below the median of the runs before them; failed runs between them "
              "do not count. A single slow run never raises an alert. It needs 8 runs before a "
              "slowdown can be flagged at all, and after flagging one it stays quiet about "
              "slowdowns for 6 hours. Two failed runs in a row are an outage: Tarvik tells you "
              "at once, and again when a run works.");
    EXPECT_EQ(monitorcopy::_durationWords(RegressionSettings{}.cooldown).toStdString(), "6 hours");
}

TEST(MonitorCopyInterval, MinutesAndHours) {
    const struct {
        std::chrono::milliseconds interval;
        const char* label;
    } cases[] = {
        {15min, "15 minutes"}, {30min, "30 minutes"}, {59min, "59 minutes"}, {60min, "1 hour"},
        {119min, "1 hour"},    {3h, "3 hours"},       {6h, "6 hours"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monitorIntervalLabel(c.interval).toStdString(), c.label);
    }
}

TEST(MonitorCopyDataUse, LanFreeInternetEstimated) {
    const std::string lan =
        "This test stays on your own network — the traffic never leaves it and costs you nothing "
        "in data.";
    const std::string unknown =
        "Each run moves real data to and from Cloudflare, in both directions, for about ten "
        "seconds each way. Run one and Tarvik will estimate the daily total from your own speed.";
    const MonitorTarget peer = MonitorTarget::lanPeer(QStringLiteral("10.0.0.2"), 52520);
    const MonitorTarget internet = MonitorTarget::internet();
    const struct {
        MonitorTarget target;
        std::chrono::milliseconds interval;
        std::optional<double> down;
        std::optional<double> up;
        std::string line;
    } cases[] = {
        {peer, 1h, 100, 20, lan},
        {peer, 1h, std::nullopt, std::nullopt, lan},
        {internet, 1h, std::nullopt, 20, unknown},
        {internet, 1h, 100, std::nullopt, unknown},
        {internet, 1h, 100, 20,
         "About 150 MB per run at your measured speed — roughly 3.6 GB a day at this interval. "
         "That is real data on a metered connection."},
        {internet, 15min, 100, 20,
         "About 150 MB per run at your measured speed — roughly 14.4 GB a day at this interval. "
         "That is real data on a metered connection."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monitorDataUseLine(c.target, c.interval, c.down, c.up).toStdString(), c.line);
    }
}

}  // namespace
}  // namespace tarvik
