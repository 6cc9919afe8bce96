#include "ping/ping_monitor.h"
#include "core/cancellable_sleep.h"
#include "core/signal_flag.h"
#include "net/errors.h"
#include "support/wait.h"

#include <QCoroTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A probe and a clock that move only as the test says: each attempt takes `attemptTime` on the
// clock and answers what `answer` says; a sleep moves the clock and records the pause, unless
// `holdPauses`, when it waits until the test is done with it.
struct Script {
    milliseconds now{0};
    milliseconds attemptTime{10ms};
    std::function<PingProbeResult(int)> answer = [](int) {
        return PingProbeResult{PingOutcome::connected, 0.5};
    };
    bool holdPauses = false;
    bool holdAttempts = false;
    QList<milliseconds> attemptStarts;
    QList<milliseconds> pauses;
    int attemptsEnded = 0;
    // A stopped monitor drops its attempt or pause in flight; the coroutine still wakes later,
    // maybe after this script (and the monitor's copy of the lambdas) is gone, and must then
    // touch nothing of either: its state lives in its own frame, not in a lambda's captures.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Fake attempts and pauses still running; the script lets them end before it goes, so that
    // no frame of theirs outlives the test. `released` ends a held pause early.
    std::shared_ptr<int> running = std::make_shared<int>(0);
    std::unique_ptr<SignalFlag> released = std::make_unique<SignalFlag>();

    ~Script() {
        *alive = false;
        released->raise();
        testing::waitUntil([this] { return *running == 0; }, 2s);
    }

    // Counts a fake frame as running for as long as it lives.
    static auto counted(const std::shared_ptr<int>& running) {
        ++*running;
        return qScopeGuard([running] { --*running; });
    }

    static QCoro::Task<PingProbeResult> attempt(Script* self, std::shared_ptr<bool> alive) {
        const auto count = counted(self->running);
        self->attemptStarts.append(self->now);
        const int n = int(self->attemptStarts.size());
        co_await QCoro::sleepFor(self->holdAttempts ? 50ms : 0ms);
        if (!*alive) {
            co_return PingProbeResult{PingOutcome::timeout, {}};
        }
        self->now += self->attemptTime;
        ++self->attemptsEnded;
        co_return self->answer(n);
    }

    static QCoro::Task<> pause(Script* self, std::shared_ptr<bool> alive, milliseconds delay) {
        const auto count = counted(self->running);
        self->pauses.append(delay);
        if (self->holdPauses) {
            co_await sleepUnlessRaised(self->released.get(), 10s);
        }
        if (!*alive) {
            co_return;
        }
        self->now += delay;
        co_await QCoro::sleepFor(0ms);
    }

    PingMonitorSettings settings() {
        PingMonitorSettings settings;
        settings.probe = [this](QString, int, milliseconds) { return attempt(this, alive); };
        settings.clock =
            ProbeClock{[this] { return now; },
                       [this](milliseconds delay) { return pause(this, alive, delay); }};
        return settings;
    }
};

struct Events {
    QList<PingSnapshot> snapshots;
    QStringList errors;
    int finished = 0;

    void attach(PingMonitor& monitor) {
        QObject::connect(&monitor, &PingMonitor::snapshot, [this](const PingSnapshot& s) {
            EXPECT_EQ(finished, 0) << "a snapshot after the end";
            snapshots.append(s);
        });
        QObject::connect(&monitor, &PingMonitor::failed,
                         [this](const QString& e) { errors.append(e); });
        QObject::connect(&monitor, &PingMonitor::finished, [this] { ++finished; });
    }
};

TEST(PingMonitor, TheSixtyFirstSamplePushesOutTheFirst) {
    Script script;
    script.answer = [](int n) {
        return n % 10 == 0 ? PingProbeResult{PingOutcome::timeout, {}}
                           : PingProbeResult{PingOutcome::connected, double(n)};
    };
    PingMonitor monitor(QStringLiteral("127.0.0.1"), 443, script.settings());
    Events events;
    events.attach(monitor);
    monitor.start();
    ASSERT_TRUE(testing::waitUntil([&] { return events.snapshots.size() >= 61; }));
    monitor.stop();

    const PingSnapshot& at61 = events.snapshots.at(60);
    ASSERT_EQ(at61.samples.size(), 60);
    EXPECT_EQ(at61.samples.first().seq, 2);
    EXPECT_EQ(at61.samples.last().seq, 61);
    EXPECT_EQ(at61.attempts, 61);
    EXPECT_EQ(at61.answered, 55);
    EXPECT_EQ(at61.timeouts, 6);
    EXPECT_EQ(at61.summary, summarizePings(at61.samples));
    EXPECT_EQ(at61.summary.sent, 60);
    EXPECT_EQ(at61.summary.timeouts, 6);  // 10, 20, ... 60: the window dropped only seq 1
    EXPECT_EQ(at61.summary.minMs, 2.0);
    EXPECT_EQ(at61.summary.maxMs, 61.0);
    EXPECT_TRUE(at61.running);
    EXPECT_EQ(at61.latest()->seq, 61);
    EXPECT_FALSE(events.snapshots.last().running);
    EXPECT_EQ(events.finished, 1);
}

TEST(PingMonitor, PacesFromTheStartOfEachAttempt) {
    const struct {
        const char* name;
        milliseconds attemptTime;
        QList<milliseconds> starts;
        QList<milliseconds> pauses;
    } cases[] = {
        {"fast answers: one attempt per interval",
         10ms,
         {0ms, 1000ms, 2000ms, 3000ms},
         {990ms, 990ms, 990ms}},
        {"slow answers: back to back", 1500ms, {0ms, 1500ms, 3000ms, 4500ms}, {}},
        {"time-outs: back to back", 2000ms, {0ms, 2000ms, 4000ms, 6000ms}, {}},
        {"exactly an interval: no pause", 1000ms, {0ms, 1000ms, 2000ms, 3000ms}, {}},
    };
    for (const auto& c : cases) {
        Script script;
        script.attemptTime = c.attemptTime;
        PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
        Events events;
        events.attach(monitor);
        QObject::connect(&monitor, &PingMonitor::snapshot, [&monitor](const PingSnapshot& s) {
            if (s.attempts == 4) {
                monitor.stop();
            }
        });
        monitor.start();
        ASSERT_TRUE(testing::waitUntil([&] { return events.finished == 1; })) << c.name;
        EXPECT_EQ(script.attemptStarts, c.starts) << c.name;
        EXPECT_EQ(script.pauses, c.pauses) << c.name;
    }
}

TEST(PingMonitor, StopDuringAPauseEndsItAtOnce) {
    Script script;
    script.holdPauses = true;
    PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
    Events events;
    events.attach(monitor);
    monitor.start();
    ASSERT_TRUE(testing::waitUntil([&] { return script.pauses.size() == 1; }));
    monitor.stop();  // the pause would last 10 s of real time: stop must not wait for it
    EXPECT_EQ(events.finished, 1);
    ASSERT_EQ(events.snapshots.size(), 2);
    EXPECT_TRUE(events.snapshots.at(0).running);
    EXPECT_FALSE(events.snapshots.at(1).running);
    EXPECT_EQ(events.snapshots.at(1).attempts, 1);
    testing::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(script.attemptStarts.size(), 1) << "no attempt after the stop";
    monitor.stop();  // idempotent
    EXPECT_EQ(events.finished, 1);
}

TEST(PingMonitor, StopDuringAnAttemptDropsItsResult) {
    Script script;
    script.holdAttempts = true;
    PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
    Events events;
    events.attach(monitor);
    monitor.start();
    ASSERT_EQ(script.attemptStarts.size(), 1);
    monitor.stop();
    EXPECT_EQ(events.finished, 1);
    ASSERT_EQ(events.snapshots.size(), 1);
    EXPECT_FALSE(events.snapshots.at(0).running);
    EXPECT_EQ(events.snapshots.at(0).attempts, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return script.attemptsEnded == 1; }));
    testing::settle();
    EXPECT_EQ(events.snapshots.size(), 1) << "the attempt that ended after the stop was dropped";
    EXPECT_EQ(script.attemptStarts.size(), 1);
}

TEST(PingMonitor, StopBeforeStartThenStartReportsOneEmptySnapshot) {
    Script script;
    PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
    Events events;
    events.attach(monitor);
    monitor.stop();
    EXPECT_TRUE(events.snapshots.isEmpty());
    monitor.start();
    ASSERT_EQ(events.snapshots.size(), 1);
    EXPECT_FALSE(events.snapshots.at(0).running);
    EXPECT_TRUE(events.snapshots.at(0).samples.isEmpty());
    EXPECT_EQ(events.finished, 1);
    testing::settle();
    EXPECT_TRUE(script.attemptStarts.isEmpty());
}

TEST(PingMonitor, ASecondStartIsAStateError) {
    Script script;
    script.holdPauses = true;
    PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
    monitor.start();
    try {
        monitor.start();
        FAIL() << "a second start was accepted";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "PingMonitor runs one session; construct a new one.");
    }
    EXPECT_TRUE(monitor.isRunning());
    monitor.stop();
    // The attempt in flight still reads the script and the monitor's probe: it ends before they go.
    EXPECT_TRUE(testing::waitUntil(
        [&] { return script.attemptsEnded == int(script.attemptStarts.size()); }));
}

TEST(PingMonitor, AFailingProbeIsAnOutcomeAndKeepsNoTime) {
    Script script;
    int calls = 0;
    PingMonitorSettings settings = script.settings();
    settings.probe = [&calls](QString, int, milliseconds) -> QCoro::Task<PingProbeResult> {
        ++calls;
        co_await QCoro::sleepFor(0ms);
        if (calls == 1) {
            throw SocketError::fromErrno(QStringLiteral("Connection failed"), ECONNREFUSED);
        }
        if (calls == 2) {
            co_return PingProbeResult{PingOutcome::timeout, 2000.0};  // a time it must not keep
        }
        co_return PingProbeResult{PingOutcome::connected, -1.0};
    };
    PingMonitor monitor(QStringLiteral("host"), 80, settings);
    Events events;
    events.attach(monitor);
    QObject::connect(&monitor, &PingMonitor::snapshot, [&monitor](const PingSnapshot& s) {
        if (s.attempts == 3) {
            monitor.stop();
        }
    });
    monitor.start();
    ASSERT_TRUE(testing::waitUntil([&] { return events.finished == 1; }));
    const PingSnapshot& last = events.snapshots.last();
    ASSERT_EQ(last.samples.size(), 3);
    EXPECT_EQ(last.samples.at(0), (PingSample{1, PingOutcome::refused, std::nullopt}));
    EXPECT_EQ(last.samples.at(1), (PingSample{2, PingOutcome::timeout, std::nullopt}));
    EXPECT_EQ(last.samples.at(2), (PingSample{3, PingOutcome::connected, std::nullopt}));
    EXPECT_EQ(last.answered, 2);
    EXPECT_EQ(last.timeouts, 1);
    EXPECT_TRUE(events.errors.isEmpty());
}

}  // namespace
}  // namespace tarvik
