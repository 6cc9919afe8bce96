#include "monitor/schedule_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <vector>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// One sample an hour from kStart; a missing figure is a failed run.
QList<MonitorSample> series(const std::vector<std::optional<double>>& downloads) {
    QList<MonitorSample> samples;
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        MonitorSample sample;
        sample.at = kStart.addSecs(static_cast<qint64>(i) * 3600);
        if (downloads[i]) {
            sample.downloadMbps = downloads[i];
            sample.uploadMbps = 10;
        } else {
            sample.error = QStringLiteral("Test failed");
        }
        samples.append(sample);
    }
    return samples;
}

QDateTime after(const QList<MonitorSample>& samples) {
    return samples.isEmpty() ? kStart : samples.last().at.addSecs(60);
}

TEST(MonitorMedian, OddEvenAndEmpty) {
    const struct {
        QList<double> values;
        std::optional<double> median;
    } cases[] = {
        {{60, 100, 100, 90}, 95}, {{100}, 100},  {{}, std::nullopt},
        {{3, 1, 2}, 2},           {{4, 1}, 2.5}, {{5, 1, 9, 7, 3}, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(medianOf(c.values), c.median);
    }
}

TEST(MonitorEvaluation, EmptySeriesIsTheEmptyAssessment) {
    const MonitorAssessment a = evaluateMonitorSeries(std::nullopt, kStart, {});
    const MonitorAssessment empty = MonitorAssessment::empty();
    EXPECT_EQ(a.baselineMbps, std::nullopt);
    EXPECT_EQ(a.baselineRuns, 0);
    EXPECT_EQ(a.lowStreak, 0);
    EXPECT_EQ(a.failureStreak, 0);
    EXPECT_EQ(a.runsUntilReady, 8);
    EXPECT_EQ(empty.runsUntilReady, 8);
    EXPECT_FALSE(a.shouldAlert);
    EXPECT_EQ(a.streakStartedAt, std::nullopt);
    EXPECT_EQ(a.latestMbps, std::nullopt);
}

TEST(MonitorEvaluation, SeriesTable) {
    const std::optional<double> F;  // a failed run
    const struct {
        std::vector<std::optional<double>> downloads;
        std::optional<double> baseline;
        int baselineRuns;
        int lowStreak;
        int failureStreak;
        int runsUntilReady;
        bool shouldAlert;
        std::optional<double> latest;
    } cases[] = {
        // Fewer than five measured runs: no baseline.
        {{100, 100, 100, 100}, std::nullopt, 4, 0, 0, 4, false, 100},
        {{100, 100, 100, 100, 100}, 100, 5, 0, 0, 3, false, 100},
        // The first low run counts once five runs stand before it.
        {{100, 100, 100, 100, 100, 60}, 100, 5, 1, 0, 2, false, 60},
        {{100, 100, 100, 100, 100, 60, 60}, 100, 5, 2, 0, 1, false, 60},
        {{100, 100, 100, 100, 100, 60, 60, 60}, 100, 5, 3, 0, 0, true, 60},
        // Exactly 70% of the baseline is not low.
        {{100, 100, 100, 100, 100, 70, 70, 70}, 100, 8, 0, 0, 0, false, 70},
        {{100, 100, 100, 100, 100, 69.9, 69.9, 69.9}, 100, 5, 3, 0, 0, true, 69.9},
        // Low runs join later baselines; the longest qualifying tail wins.
        {{100, 100, 100, 100, 10}, 100, 5, 0, 0, 3, false, 10},
        {{100, 100, 100, 100, 10, 10}, 100, 5, 1, 0, 2, false, 10},
        {{100, 100, 100, 100, 10, 10, 10}, 100, 5, 2, 0, 1, false, 10},
        {{100, 100, 100, 100, 10, 10, 10, 10}, 100, 5, 3, 0, 0, true, 10},
        // Failed runs do not break a streak: it counts the measured runs and steps over the
        // failed ones. A failed newest run keeps the streak but raises no slowdown alert.
        {{100, 100, 100, 100, 100, 60, 60, F}, 100, 5, 2, 1, 0, false, std::nullopt},
        {{100, 100, 100, 100, 100, 60, F, F}, 100, 5, 1, 2, 0, false, std::nullopt},
        {{100, 100, 100, 100, 100, 60, 60, F, 60}, 100, 5, 3, 0, 0, true, 60},
        // A flapping link: every other run refused, the others 80% down. It alerts with the
        // third measured low run, as a steady drop does.
        {{100, 100, 100, 100, 100, 20, F}, 100, 5, 1, 1, 1, false, std::nullopt},
        {{100, 100, 100, 100, 100, 20, F, 20}, 100, 5, 2, 0, 0, false, 20},
        {{100, 100, 100, 100, 100, 20, F, 20, F}, 100, 5, 2, 1, 0, false, std::nullopt},
        {{100, 100, 100, 100, 100, 20, F, 20, F, 20}, 100, 5, 3, 0, 0, true, 20},
        {{100, 100, 100, 100, 100, 20, F, 20, F, 20, F}, 100, 5, 3, 1, 0, false, std::nullopt},
        // Failed runs count towards the eight but never enter a baseline.
        {{F, F, F, F, F, F, F, 100}, std::nullopt, 1, 0, 0, 0, false, 100},
        {{F, 100, 100, 100, 100, 100, 60, 60, 60}, 100, 5, 3, 0, 0, true, 60},
        // The baseline keeps the newest ten measured runs only.
        {{10, 10, 10, 10, 10, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
         100,
         10,
         0,
         0,
         0,
         false,
         100},
        {{10, 10, 10, 10, 10, 10, 100, 100, 100, 100, 100}, 55, 10, 0, 0, 0, false, 100},
        {{1, 2, 3, 4, 5, 6}, 3.5, 6, 0, 0, 2, false, 6},
    };
    for (const auto& c : cases) {
        const QList<MonitorSample> samples = series(c.downloads);
        SCOPED_TRACE(samples.size());
        const MonitorAssessment a = evaluateMonitorSeries(std::nullopt, after(samples), samples);
        EXPECT_EQ(a.baselineMbps, c.baseline);
        EXPECT_EQ(a.baselineRuns, c.baselineRuns);
        EXPECT_EQ(a.lowStreak, c.lowStreak);
        EXPECT_EQ(a.failureStreak, c.failureStreak);
        EXPECT_EQ(a.runsUntilReady, c.runsUntilReady);
        EXPECT_EQ(a.shouldAlert, c.shouldAlert);
        EXPECT_EQ(a.latestMbps, c.latest);
        // The streak starts at the oldest of its measured runs.
        std::optional<QDateTime> streakStart;
        int measuredSeen = 0;
        for (qsizetype i = samples.size() - 1; i >= 0 && measuredSeen < c.lowStreak; --i) {
            if (samples[i].isMeasured() && ++measuredSeen == c.lowStreak) {
                streakStart = samples[i].at;
            }
        }
        EXPECT_EQ(a.streakStartedAt, streakStart);
    }
}

// Two failed runs in a row are an outage: alerted once, with no cooldown and without waiting
// for a baseline; the first measured run after an alerted outage ends it.
TEST(MonitorEvaluation, OutageTable) {
    const std::optional<double> F;  // a failed run
    const struct {
        const char* what;
        std::vector<std::optional<double>> downloads;
        // The last outage alert came this many minutes after the start of sample `alertAfter`;
        // -1: none.
        int alertAfter;
        bool shouldAlertOutage;
        std::optional<int> outageStart;  // index of the outage's first failed run
        bool outageEnded;
        int endedOutageRuns;
    } cases[] = {
        {"one failure is not an outage", {100, F}, -1, false, 1, false, 0},
        {"the second failure in a row alerts", {100, F, F}, -1, true, 1, false, 0},
        {"at once, without a baseline", {F, F}, -1, true, 0, false, 0},
        {"once per outage", {100, F, F, F}, 2, false, 1, false, 0},
        {"a measured run ends an alerted outage",
         {100, F, F, 100},
         2,
         false,
         std::nullopt,
         true,
         2},
        {"a slow run ends it too", {100, F, F, F, 5}, 2, false, std::nullopt, true, 3},
        {"nothing to end without an alert", {100, F, F, 100}, -1, false, std::nullopt, false, 0},
        {"a lone failure after it ends nothing",
         {100, F, F, 100, F, 100},
         2,
         false,
         std::nullopt,
         false,
         0},
        {"the end is told once", {100, F, F, 100, 100}, 2, false, std::nullopt, false, 0},
        {"a later outage alerts again", {100, F, F, 100, F, F}, 2, true, 4, false, 0},
        // The oldest runs of a long outage have been dropped: the whole kept series is it.
        {"an outage longer than the series", {F, F, F}, -1, true, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<MonitorSample> samples = series(c.downloads);
        const std::optional<QDateTime> lastOutage =
            c.alertAfter < 0 ? std::nullopt : std::optional(samples[c.alertAfter].at.addSecs(60));
        const MonitorAssessment a =
            evaluateMonitorSeries(std::nullopt, after(samples), samples, {}, lastOutage);
        EXPECT_EQ(a.shouldAlertOutage, c.shouldAlertOutage);
        EXPECT_EQ(a.outageStartedAt,
                  c.outageStart ? std::optional(samples[*c.outageStart].at) : std::nullopt);
        EXPECT_EQ(a.outageEnded, c.outageEnded);
        EXPECT_EQ(a.endedOutageRuns, c.endedOutageRuns);
        EXPECT_FALSE(a.shouldAlert);
    }

    // An outage alert from before the kept series (its first failures dropped) still counts.
    const QList<MonitorSample> kept = series({F, F, F});
    EXPECT_FALSE(
        evaluateMonitorSeries(std::nullopt, after(kept), kept, {}, kept.first().at.addSecs(-3600))
            .shouldAlertOutage);
    // A slowdown alert's cooldown does not hold back an outage alert.
    const QList<MonitorSample> failing = series({100, F, F});
    EXPECT_TRUE(evaluateMonitorSeries(after(failing).addSecs(-60), after(failing), failing)
                    .shouldAlertOutage);
}

TEST(MonitorEvaluation, SameStreakNeverAlertsTwice) {
    const QList<MonitorSample> eight = series({100, 100, 100, 100, 100, 60, 60, 60});
    const MonitorAssessment first = evaluateMonitorSeries(std::nullopt, after(eight), eight);
    ASSERT_TRUE(first.shouldAlert);
    const QDateTime alertAt = after(eight);

    const QList<MonitorSample> nine = series({100, 100, 100, 100, 100, 60, 60, 60, 60});
    // Within the cooldown, and long after it: the streak that raised the alert stays quiet.
    for (const QDateTime& now : {after(nine), alertAt.addDays(2)}) {
        const MonitorAssessment a = evaluateMonitorSeries(alertAt, now, nine);
        EXPECT_EQ(a.lowStreak, 4);
        EXPECT_FALSE(a.shouldAlert);
    }
}

TEST(MonitorEvaluation, CooldownBoundaries) {
    const QList<MonitorSample> samples = series({100, 100, 100, 100, 100, 60, 60, 60});
    const QDateTime streakStart = samples[5].at;
    const QDateTime now = after(samples);
    const struct {
        QDateTime lastAlert;
        bool shouldAlert;
    } cases[] = {
        // Before the streak began, but within six hours of now.
        {now.addSecs(-6 * 3600 + 1), false},
        {now.addSecs(-6 * 3600), true},
        {now.addSecs(-7 * 3600), true},
        // At or after the streak's start: this streak was alerted.
        {streakStart, false},
        {streakStart.addSecs(-1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastAlert.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(evaluateMonitorSeries(c.lastAlert, now, samples).shouldAlert, c.shouldAlert);
    }
}

TEST(MonitorEvaluation, StreakWithinCooldownAlertsOnceItEnds) {
    // A streak that starts two hours after an alert: quiet until six hours have passed.
    const QList<MonitorSample> samples = series({100, 100, 100, 100, 100, 60, 60, 60});
    const QDateTime alertAt = samples[5].at.addSecs(-2 * 3600);
    EXPECT_FALSE(evaluateMonitorSeries(alertAt, alertAt.addSecs(5 * 3600), samples).shouldAlert);
    EXPECT_TRUE(evaluateMonitorSeries(alertAt, alertAt.addSecs(6 * 3600), samples).shouldAlert);
}

TEST(MonitorDataUse, Estimates) {
    EXPECT_EQ(estimatedRunBytes(100, 20), 150'000'000);
    EXPECT_EQ(estimatedRunBytes(0, 0), 0);
    EXPECT_EQ(estimatedRunBytes(-5, 1), 0);
    EXPECT_EQ(estimatedRunBytes(std::numeric_limits<double>::infinity(), 1), 0);
    EXPECT_EQ(estimatedRunBytes(std::numeric_limits<double>::quiet_NaN(), 1), 0);
    EXPECT_EQ(estimatedDailyBytes(150'000'000, 1h), 3'600'000'000);
    EXPECT_EQ(estimatedDailyBytes(150'000'000, 15min), 14'400'000'000);
    EXPECT_EQ(estimatedDailyBytes(150'000'000, 0ms), 0);
    EXPECT_EQ(estimatedDailyBytes(150'000'000, -1ms), 0);
    // 86,400,000 ÷ 7 minutes is 205.714…; 7 × that is 1440.
    EXPECT_EQ(estimatedDailyBytes(7, 7min), 1440);
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {150'000'000, "150 MB"},   {999'999'999, "1000 MB"},    {1'000'000'000, "1.0 GB"},
        {3'600'000'000, "3.6 GB"}, {14'400'000'000, "14.4 GB"}, {0, "0 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatBytes(c.bytes).toStdString(), c.text);
    }
}

TEST(MonitorTarget, Properties) {
    const MonitorTarget peer = MonitorTarget::lanPeer(QStringLiteral(" 192.168.1.20 "), 52520);
    EXPECT_EQ(peer.kind, MonitorTargetKind::lanPeer);
    EXPECT_EQ(peer.baseUrl().toStdString(), "http://192.168.1.20:52520");
    EXPECT_EQ(peer.detail().toStdString(), "192.168.1.20:52520");
    EXPECT_EQ(peer.label().toStdString(), "192.168.1.20:52520");
    const MonitorTarget internet = MonitorTarget::internet();
    EXPECT_EQ(internet.kind, MonitorTargetKind::internet);
    EXPECT_EQ(internet.label().toStdString(), "Internet speed test");
    EXPECT_FALSE(internet.detail().isEmpty());
    EXPECT_EQ(static_cast<int>(MonitorTargetKind::internet), 0);
    EXPECT_EQ(static_cast<int>(MonitorTargetKind::lanPeer), 1);
    // An IPv6 literal keeps its port apart, in the URL and in the history's peer name.
    const MonitorTarget v6 = MonitorTarget::lanPeer(QStringLiteral("fd00::20"), 52520);
    EXPECT_EQ(v6.baseUrl().toStdString(), "http://[fd00::20]:52520");
    EXPECT_EQ(v6.label().toStdString(), "[fd00::20]:52520");
}

// Typed with or without brackets, an IPv6 peer is bracketed exactly once.
TEST(MonitorTarget, AnIpv6PeerIsBracketedOnceHoweverItWasTyped) {
    const struct {
        const char* typed;
        const char* host;
        const char* baseUrl;
        const char* label;
    } cases[] = {
        {"fd00::20", "fd00::20", "http://[fd00::20]:52520", "[fd00::20]:52520"},
        {"[fd00::20]", "fd00::20", "http://[fd00::20]:52520", "[fd00::20]:52520"},
        {" [fd00::20] ", "fd00::20", "http://[fd00::20]:52520", "[fd00::20]:52520"},
        {"[::1]", "::1", "http://[::1]:52520", "[::1]:52520"},
        {"192.168.1.20", "192.168.1.20", "http://192.168.1.20:52520", "192.168.1.20:52520"},
        {"nas.local", "nas.local", "http://nas.local:52520", "nas.local:52520"},
        // A link-local peer keeps its zone; a URL writes the zone's "%" as "%25".
        {"[fe80::1%eth0]", "fe80::1%eth0", "http://[fe80::1%25eth0]:52520", "[fe80::1%eth0]:52520"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const MonitorTarget target = MonitorTarget::lanPeer(QString::fromLatin1(c.typed), 52520);
        EXPECT_EQ(target.host.toStdString(), c.host);
        EXPECT_EQ(target.baseUrl().toStdString(), c.baseUrl);
        EXPECT_EQ(target.label().toStdString(), c.label);
        EXPECT_EQ(target, MonitorTarget::lanPeer(QString::fromLatin1(c.host), 52520));
    }
}

TEST(MonitorAlert, DropPercent) {
    const struct {
        double baseline;
        double latest;
        double drop;
    } cases[] = {
        {100, 60, 40}, {100, 100, 0}, {0, 60, 0}, {-10, 5, 0}, {80, 100, -25},
    };
    for (const auto& c : cases) {
        const MonitorAlert alert{kStart, MonitorTarget::internet(), c.baseline, c.latest, 3};
        EXPECT_DOUBLE_EQ(alert.dropPercent(), c.drop);
    }
}

}  // namespace
}  // namespace tarvik
