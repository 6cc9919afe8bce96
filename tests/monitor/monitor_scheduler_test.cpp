#include "monitor/monitor_scheduler.h"

#include "monitor/monitor_alerter.h"
#include "monitor/monitor_copy.h"
#include "net/errors.h"
#include "support/wait.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// Time as the scheduler sees it: each wait and each run moves the clock on and returns at once,
// so a day of hourly runs takes milliseconds.
struct FakeTime {
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
    std::chrono::milliseconds runLength = 30s;

    MonitorScheduler::Timing timing() {
        return {.clock = [this] { return now; },
                .delay = [this](std::chrono::milliseconds d) -> QCoro::Task<> {
                    now = now.addMSecs(d.count());
                    co_return;
                }};
    }
};

// A runner that answers the next scripted download each run (a failure for a negative one).
struct ScriptedRuns {
    FakeTime& time;
    QList<double> downloads;
    QString peerName;  // what the server says of itself in answered runs; empty: nothing
    int calls = 0;
    int cancels = 0;

    MonitorScheduler::Runner runner() {
        return [this](MonitorTarget) -> QCoro::Task<MonitorSample> {
            const double mbps = downloads.isEmpty() ? 100 : downloads.at(calls % downloads.size());
            ++calls;
            time.now = time.now.addMSecs(time.runLength.count());
            if (mbps < 0) {
                co_return MonitorSample{.error = QStringLiteral("stalled")};
            }
            MonitorSample sample{.downloadMbps = mbps, .uploadMbps = 20, .pingMs = 1};
            if (!peerName.isEmpty()) {
                sample.peerName = peerName;
            }
            co_return sample;
        };
    }
    std::function<void()> cancel() {
        return [this] { ++cancels; };
    }
};

class RecordingAlerter : public MonitorAlerter {
public:
    QCoro::Task<> prepare() override { co_return; }
    QCoro::Task<> deliver(MonitorAlert alert) override {
        delivered.append(alert);
        if (fail) {
            throw std::runtime_error("no notification service");
        }
        co_return;
    }
    QList<MonitorAlert> delivered;
    bool fail = false;
};

// What a listener saw of one session.
struct Listener {
    QList<MonitorSnapshot> snapshots;
    QStringList failures;
    int closed = 0;

    explicit Listener(MonitorScheduler& scheduler, int stopAfter = 0) {
        QObject::connect(&scheduler, &MonitorScheduler::snapshot, &scheduler,
                         [this, &scheduler, stopAfter](const MonitorSnapshot& s) {
                             snapshots.append(s);
                             if (stopAfter > 0 && snapshots.size() == stopAfter) {
                                 scheduler.stop();
                             }
                         });
        QObject::connect(&scheduler, &MonitorScheduler::failed, &scheduler,
                         [this](const QString& e) { failures.append(e); });
        QObject::connect(&scheduler, &MonitorScheduler::closed, &scheduler, [this] { ++closed; });
    }
};

std::unique_ptr<MonitorScheduler> schedulerFor(ScriptedRuns& runs, FakeTime& time,
                                               std::shared_ptr<MonitorAlerter> alerter = nullptr,
                                               std::chrono::milliseconds interval = 1h) {
    if (!alerter) {
        alerter = std::make_shared<NoopMonitorAlerter>();
    }
    return std::make_unique<MonitorScheduler>(MonitorTarget::lanPeer("192.168.1.20", 52520),
                                              interval, runs.runner(), runs.cancel(), alerter,
                                              time.timing());
}

TEST(MonitorScheduler, ADayOfHourlyRunsEachStartingAnIntervalAfterThePreviousEnded) {
    FakeTime time;
    ScriptedRuns runs{time};
    const QDateTime first = time.now;
    const auto scheduler = schedulerFor(runs, time);
    Listener listener(*scheduler, 24);
    scheduler->start();
    ASSERT_TRUE(testing::waitUntil([&] { return listener.closed == 1; }, 5s));

    // 24 runs, then the final snapshot of the stopped session.
    ASSERT_EQ(listener.snapshots.size(), 25);
    const QList<MonitorSample>& samples = listener.snapshots.last().samples;
    ASSERT_EQ(samples.size(), 24);
    for (int k = 0; k < samples.size(); ++k) {
        EXPECT_EQ(samples[k].at, first.addSecs(k * (3600 + 30))) << k;
    }
    EXPECT_EQ(listener.snapshots.first().interval, 1h);
    EXPECT_EQ(listener.snapshots.first().samples.size(), 1);
    EXPECT_FALSE(scheduler->isRunning());
    EXPECT_GE(runs.cancels, 1);  // stopping cancels the engine
    EXPECT_EQ(runs.calls, 24);
}

// Each run is announced as it starts, and each snapshot says when the wait after it ends.
TEST(MonitorScheduler, AnnouncesEachRunAndTheDeadlineOfEachWait) {
    FakeTime time;
    ScriptedRuns runs{time};
    const QDateTime first = time.now;
    const auto scheduler = schedulerFor(runs, time, nullptr, 15min);
    QList<QDateTime> started;
    QList<int> samplesWhenStarted;
    QObject::connect(scheduler.get(), &MonitorScheduler::runStarted, scheduler.get(),
                     [&](const QDateTime& at) {
                         started.append(at);
                         samplesWhenStarted.append(runs.calls);
                     });
    Listener listener(*scheduler, 3);
    scheduler->start();
    ASSERT_TRUE(testing::waitUntil([&] { return listener.closed == 1; }, 5s));

    const QList<QDateTime> expectedStarts = {first, first.addSecs(30 + 900),
                                             first.addSecs(2 * (30 + 900))};
    EXPECT_EQ(started, expectedStarts);
    EXPECT_EQ(samplesWhenStarted, QList<int>({0, 1, 2}));  // before the run, not after it
    ASSERT_EQ(listener.snapshots.size(), 4);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The run took 30 s; the next one is due a whole interval after it ended.
        ASSERT_TRUE(listener.snapshots[k].nextRunAt.has_value());
        EXPECT_EQ(*listener.snapshots[k].nextRunAt, expectedStarts[k].addSecs(30 + 900));
        EXPECT_EQ(listener.snapshots[k].samples.last().at, expectedStarts[k]);
    }
    EXPECT_EQ(listener.snapshots.last().nextRunAt, std::nullopt);  // the session has ended
}

TEST(MonitorScheduler, The201stSampleDropsTheFirstAndTheEvaluationSees200) {
    FakeTime time;
    ScriptedRuns runs{time};
    // Five measured runs, then failures: a baseline exists only while all five are kept.
    runs.downloads = {100, 100, 100, 100, 100};
    for (int k = 0; k < 196; ++k) {
        runs.downloads.append(-1);
    }
    const QDateTime first = time.now;
    const auto scheduler = schedulerFor(runs, time);
    Listener listener(*scheduler, 201);
    scheduler->start();
    ASSERT_TRUE(testing::waitUntil([&] { return listener.closed == 1; }, 5s));

    const MonitorSnapshot& after200 = listener.snapshots.at(199);
    EXPECT_EQ(after200.samples.size(), 200);
    EXPECT_EQ(after200.samples.first().at, first);
    EXPECT_EQ(after200.assessment.baselineMbps, 100);
    const MonitorSnapshot& after201 = listener.snapshots.at(200);
    ASSERT_EQ(after201.samples.size(), MonitorScheduler::kMaxSamples);
    EXPECT_EQ(after201.samples.first().at, first.addSecs(3600 + 30));
    EXPECT_FALSE(after201.assessment.baselineMbps);
    EXPECT_EQ(after201.assessment.baselineRuns, 4);
}

TEST(MonitorScheduler, AlertsOncePerStreakWithCooldownAndAgainForALaterStreak) {
    FakeTime time;
    ScriptedRuns runs{time};
    // 5 good runs, a streak of 5 slow ones, 10 good ones, then a second slow streak (runs
    // an hour apart, so the second streak starts long after the cooldown).
    runs.downloads = {100, 100, 100, 100, 100, 60, 60, 60, 60, 60};
    for (int k = 0; k < 10; ++k) {
        runs.downloads.append(100);
    }
    runs.downloads += {50, 50, 50};
    const auto alerter = std::make_shared<RecordingAlerter>();
    const auto scheduler = schedulerFor(runs, time, alerter);
    Listener listener(*scheduler, 23);
    scheduler->start();
    ASSERT_TRUE(testing::waitUntil([&] { return listener.closed == 1; }, 5s));

    ASSERT_EQ(alerter->delivered.size(), 2);
    const MonitorAlert& alert = alerter->delivered.first();
    EXPECT_EQ(alert.baselineMbps, 100);
    EXPECT_EQ(alert.latestMbps, 60);
    EXPECT_EQ(alert.streak, 3);
    EXPECT_EQ(alert.target, MonitorTarget::lanPeer("192.168.1.20", 52520));
    EXPECT_EQ(monitorAlertBody(alert),
              "3 runs in a row at 60.0 Mbps or below, against a baseline of 100.0 Mbps \u2014 "
              "about 40% down.");
    // Raised with the eighth run and shown in every snapshot from then on.
    EXPECT_FALSE(listener.snapshots.at(6).lastAlert);
    ASSERT_TRUE(listener.snapshots.at(7).lastAlert);
    EXPECT_EQ(listener.snapshots.at(7).lastAlert->at,
              listener.snapshots.at(7).samples.last().at.addSecs(30));
    EXPECT_EQ(listener.snapshots.at(9).assessment.lowStreak, 5);
    EXPECT_EQ(listener.snapshots.at(9).lastAlert->at, alert.at);
    EXPECT_EQ(alerter->delivered.at(1).latestMbps, 50);
    EXPECT_EQ(listener.snapshots.at(22).lastAlert->latestMbps, 50);
}

TEST(MonitorScheduler, AnOutageAlertsOnceAndItsEndSaysHowLongItLasted) {
    FakeTime time;
    ScriptedRuns runs{time};
    runs.peerName = QStringLiteral("Office NAS");
    // Measured, three refused, measured; later two refused and measured again.
    runs.downloads = {100, -1, -1, -1, 100, 100, -1, -1, 100};
    const auto alerter = std::make_shared<RecordingAlerter>();
    const auto scheduler = schedulerFor(runs, time, alerter);
    Listener listener(*scheduler, 9);
    scheduler->start();
    ASSERT_TRUE(testing::waitUntil([&] { return listener.closed == 1; }, 5s));

    const auto started = [&](int run) { return listener.snapshots.at(8).samples.at(run).at; };
    using K = MonitorAlertKind;
    ASSERT_EQ(alerter->delivered.size(), 4);
    const struct {
        K kind;
        int afterRun;  // the alert came with this run (0-based)
        int failedRuns;
        int outageStart;
    } expected[] = {
        {K::outage, 2, 2, 1}, {K::recovery, 4, 3, 1}, {K::outage, 7, 2, 6}, {K::recovery, 8, 2, 6}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const MonitorAlert& alert = alerter->delivered.at(k);
        EXPECT_EQ(alert.kind, expected[k].kind);
        EXPECT_EQ(alert.failedRuns, expected[k].failedRuns);
        EXPECT_EQ(alert.outageSince, started(expected[k].outageStart));
        EXPECT_EQ(alert.targetName, "Office NAS");  // heard in the first run
        // Delivered with its run and shown by that run's snapshot.
        ASSERT_TRUE(listener.snapshots.at(expected[k].afterRun).lastAlert);
        EXPECT_EQ(listener.snapshots.at(expected[k].afterRun).lastAlert->at, alert.at);
    }
    EXPECT_EQ(alerter->delivered.at(0).reason, "stalled");
    EXPECT_EQ(monitorAlertTitle(alerter->delivered.at(0)), "Office NAS stopped answering");
    // From the first refused run's start to the start of the run that measured again: three
    // waits of an hour and three runs of 30 s.
    EXPECT_EQ(alerter->delivered.at(1).outageDuration, 3h + 90s);
    EXPECT_EQ(monitorAlertBody(alerter->delivered.at(1)),
              "The outage lasted 3 hours 2 minutes: 3 runs in a row couldn't complete.");
    EXPECT_EQ(listener.snapshots.at(8).targetName, "Office NAS");
}

TEST(MonitorScheduler, FailedDeliveryAndFailedRunsDoNotStopTheSession) {
    FakeTime time;
    ScriptedRuns runs{time};
    runs.downloads = {100, 100, 100, 100, 100, 60, 60, 60, -1};
    const auto alerter = std::make_shared<RecordingAlerter>();
    alerter->fail = true;
    const auto scheduler = schedulerFor(runs, time, alerter);
    Listener listener(*scheduler, 9);
    scheduler->start();
    ASSERT_TRUE(testing::waitUntil([&] { return listener.closed == 1; }, 5s));

    EXPECT_EQ(alerter->delivered.size(), 1);
    ASSERT_EQ(listener.snapshots.size(), 10);
    EXPECT_TRUE(listener.snapshots.at(7).lastAlert);
    const MonitorSnapshot& last = listener.snapshots.at(8);
    EXPECT_EQ(last.samples.last().error, "stalled");
    EXPECT_EQ(last.assessment.failureStreak, 1);
    EXPECT_EQ(monitorProgressLine(last.assessment), "The last run couldn't complete.");
    EXPECT_TRUE(listener.failures.isEmpty());
}

TEST(MonitorScheduler, ARunnerThatThrowsBecomesAFailedSampleWithItsText) {
    FakeTime time;
    int calls = 0;
    MonitorScheduler scheduler(
        MonitorTarget::internet(), 15min,
        [&](MonitorTarget) -> QCoro::Task<MonitorSample> {
            ++calls;
            throw std::runtime_error("connection refused");
            co_return MonitorSample{};
        },
        [] {}, std::make_shared<NoopMonitorAlerter>(), time.timing());
    Listener listener(scheduler, 2);
    const QDateTime first = time.now;
    scheduler.start();
    ASSERT_TRUE(testing::waitUntil([&] { return listener.closed == 1; }, 5s));
    ASSERT_EQ(listener.snapshots.last().samples.size(), 2);
    const MonitorSample& sample = listener.snapshots.last().samples.first();
    EXPECT_EQ(sample.error, "connection refused");
    EXPECT_EQ(sample.at, first);
    EXPECT_FALSE(sample.isMeasured());
    EXPECT_EQ(listener.snapshots.last().assessment.failureStreak, 2);
}

// A run that lasts until the engine is cancelled, as a LAN test in flight does.
struct HeldRun : QObject {
    bool cancelled = false;
    int started = 0;

    // Not a coroutine lambda: its captures would live in the closure, which the scheduler owns
    // and destroys with itself, while the run's frame outlives a scheduler destroyed mid-run.
    MonitorScheduler::Runner runner() {
        return [this](MonitorTarget) { return hold(); };
    }

    QCoro::Task<MonitorSample> hold() {
        ++started;
        QTimer timer;
        timer.start(10ms);
        while (!cancelled) {
            co_await qCoro(timer).waitForTimeout();
        }
        co_return MonitorSample{.error = QStringLiteral("Stopped before the run finished.")};
    }
};

TEST(MonitorScheduler, StopDuringARunDropsItsSampleEmitsOneFinalSnapshotAndCloses) {
    FakeTime time;
    HeldRun run;
    MonitorScheduler scheduler(
        MonitorTarget::lanPeer("192.168.1.20", 52520), 1h, run.runner(),
        [&run] { run.cancelled = true; }, std::make_shared<NoopMonitorAlerter>(), time.timing());
    Listener listener(scheduler);
    scheduler.start();
    ASSERT_TRUE(scheduler.isRunning());
    ASSERT_TRUE(testing::waitUntil([&] { return run.started == 1; }, 2s));
    scheduler.stop();
    EXPECT_TRUE(run.cancelled);
    EXPECT_FALSE(scheduler.isRunning());
    ASSERT_TRUE(testing::waitUntil([&] { return listener.closed == 1; }, 2s));
    ASSERT_EQ(listener.snapshots.size(), 1);
    EXPECT_TRUE(listener.snapshots.first().samples.isEmpty());
    scheduler.stop();  // idempotent
    testing::settle();
    EXPECT_EQ(listener.closed, 1);
    EXPECT_EQ(run.started, 1);
}

TEST(MonitorScheduler, StopDuringTheWaitEndsTheSessionAtOnceWithTheRealTimer) {
    FakeTime time;
    ScriptedRuns quick{time};
    MonitorScheduler scheduler(MonitorTarget::internet(), 6h, quick.runner(), quick.cancel(),
                               std::make_shared<NoopMonitorAlerter>());
    Listener listener(scheduler);
    scheduler.start();
    ASSERT_TRUE(testing::waitUntil([&] { return listener.snapshots.size() == 1; }, 2s));
    scheduler.stop();
    ASSERT_TRUE(testing::waitUntil([&] { return listener.closed == 1; }, 2s));
    EXPECT_EQ(listener.snapshots.size(), 2);
    EXPECT_EQ(quick.calls, 1);
}

TEST(MonitorScheduler, StartingTwiceIsAStateError) {
    FakeTime time;
    ScriptedRuns runs{time};
    const auto scheduler = schedulerFor(runs, time);
    Listener listener(*scheduler, 1);
    scheduler->start();
    try {
        scheduler->start();
        FAIL() << "a second start must fail";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(),
                     "MonitorScheduler runs one session; construct a new one to start a fresh "
                     "baseline.");
    }
    ASSERT_TRUE(testing::waitUntil([&] { return listener.closed == 1; }, 2s));
    EXPECT_EQ(runs.calls, 1);
}

TEST(MonitorScheduler, DestroyedDuringARunEndsQuietly) {
    FakeTime time;
    HeldRun run;
    int heard = 0;
    {
        MonitorScheduler scheduler(
            MonitorTarget::internet(), 1h, run.runner(), [&run] { run.cancelled = true; },
            std::make_shared<NoopMonitorAlerter>(), time.timing());
        QObject::connect(&scheduler, &MonitorScheduler::snapshot, [&] { ++heard; });
        QObject::connect(&scheduler, &MonitorScheduler::closed, [&] { ++heard; });
        scheduler.start();
        ASSERT_TRUE(testing::waitUntil([&] { return run.started == 1; }, 2s));
    }
    EXPECT_TRUE(run.cancelled);
    testing::waitUntil([] { return false; }, 100ms);  // the run's end is delivered meanwhile
    EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace tarvik
