#include "ping/ping_monitor.h"
#include "core/signal_flag.h"
#include "net/errors.h"
#include "support/wait.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Time that moves only as the test says: every sleep and every fake attempt waits for its
// moment, and step() moves the clock to the earliest one and wakes it.
class Timeline {
public:
    ~Timeline() {
        // Whatever still waits ends now, so that no frame outlives the test.
        while (step()) {
            testing::settle(8);
        }
    }

    milliseconds now() const { return _now; }

    static QCoro::Task<> until(Timeline* self, milliseconds at) {
        SignalFlag due;
        self->_due.emplace(at, &due);
        co_await due.wait();
    }

    // Moves to the earliest moment something waits for and wakes it; false when nothing waits.
    bool step() {
        if (_due.empty()) {
            return false;
        }
        const auto next = _due.begin();
        _now = std::max(_now, next->first);
        SignalFlag* due = next->second;
        _due.erase(next);
        due->raise();
        return true;
    }

private:
    milliseconds _now{0};
    std::multimap<milliseconds, SignalFlag*> _due;
};

// What the fake probe answers for attempt n (from 1): the result, after `takes`.
struct Answer {
    PingProbeResult result;
    milliseconds takes{10ms};
};

Answer answered(double ms = 0.5) {
    return {{PingOutcome::connected, ms}, milliseconds(qint64(ms))};
}
Answer silent(milliseconds timeout = 2000ms) {
    return {{PingOutcome::timeout, {}}, timeout};
}

// A probe and a clock on a Timeline: each attempt takes its answer's time, and several may be
// in flight at once.
struct BeatScript {
    std::function<Answer(int)> answer = [](int) { return answered(); };
    QList<milliseconds> attemptStarts;
    int inFlight = 0;
    int mostInFlight = 0;
    Timeline timeline;  // last: its end wakes the frames that still use the members above

    static QCoro::Task<PingProbeResult> attempt(BeatScript* self) {
        self->attemptStarts.append(self->timeline.now());
        self->mostInFlight = std::max(self->mostInFlight, ++self->inFlight);
        const Answer a = self->answer(int(self->attemptStarts.size()));
        co_await Timeline::until(&self->timeline, self->timeline.now() + a.takes);
        --self->inFlight;
        co_return a.result;
    }

    PingMonitorSettings settings() {
        PingMonitorSettings settings;
        settings.probe = [this](QString, int, milliseconds) { return attempt(this); };
        settings.clock = ProbeClock{[this] { return timeline.now(); },
                                    [this](milliseconds delay) {
                                        return Timeline::until(&timeline, timeline.now() + delay);
                                    }};
        return settings;
    }

    // Delivers what is pending, then moves time on, until `done` or nothing is left to wait for.
    // A woken wait resumes its waiter from the event loop, and that may wake another: everything
    // that is due now runs before the clock moves on.
    bool runUntil(const std::function<bool()>& done, int steps = 2000) {
        for (int i = 0; i < steps; ++i) {
            testing::settle(8);
            if (done()) {
                return true;
            }
            if (!timeline.step()) {
                return done();
            }
        }
        return done();
    }
};

struct MonitorEvents {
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
    int recorded() const { return snapshots.isEmpty() ? 0 : snapshots.last().attempts; }
};

QList<int> seqs(const QList<PingSample>& samples) {
    QList<int> out;
    for (const PingSample& sample : samples) {
        out.append(sample.seq);
    }
    return out;
}

TEST(PingMonitor, TheSixtyFirstSamplePushesOutTheFirst) {
    BeatScript script;
    script.answer = [](int n) { return n % 10 == 0 ? silent() : answered(double(n)); };
    PingMonitor monitor(QStringLiteral("127.0.0.1"), 443, script.settings());
    MonitorEvents events;
    events.attach(monitor);
    monitor.start();
    ASSERT_TRUE(script.runUntil([&] { return events.recorded() >= 61; }));
    monitor.stop();

    const auto at61 = std::find_if(events.snapshots.begin(), events.snapshots.end(),
                                   [](const PingSnapshot& s) { return s.attempts == 61; });
    ASSERT_NE(at61, events.snapshots.end());
    ASSERT_EQ(at61->samples.size(), 60);
    EXPECT_EQ(at61->samples.first().seq, 2);
    EXPECT_EQ(at61->samples.last().seq, 61);
    EXPECT_EQ(at61->answered, 55);
    EXPECT_EQ(at61->lost, 6);
    EXPECT_EQ(at61->summary, summarizePings(at61->samples));
    EXPECT_EQ(at61->summary.sent, 60);
    EXPECT_EQ(at61->summary.lost, 6);  // 10, 20, ... 60: the window dropped only seq 1
    EXPECT_EQ(at61->summary.minMs, 2.0);
    EXPECT_EQ(at61->summary.maxMs, 61.0);
    EXPECT_TRUE(at61->running);
    EXPECT_EQ(at61->latest()->seq, 61);
    EXPECT_FALSE(events.snapshots.last().running);
    EXPECT_EQ(events.finished, 1);
}

// The beat: an attempt every second whatever the earlier ones are doing, so a silent host is
// probed as often as an answering one, and loss reads as ping(8) reads it.
TEST(PingMonitor, TheBeatHoldsWhileTheHostIsSilent) {
    const struct {
        const char* name;
        std::function<Answer(int)> answer;
        int attempts;
        int lost;
        int mostInFlight;
    } cases[] = {
        {"quick answers", [](int) { return answered(2); }, 10, 0, 1},
        {"silent for attempts 4 to 8",
         [](int n) { return n >= 4 && n <= 8 ? silent() : answered(2); }, 10, 5, 2},
        {"silent throughout", [](int) { return silent(); }, 10, 10, 2},
        {"slow answers (1.5 s)", [](int) { return answered(1500); }, 10, 0, 2},
    };
    for (const auto& c : cases) {
        BeatScript script;
        script.answer = c.answer;
        PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
        MonitorEvents events;
        events.attach(monitor);
        monitor.start();
        ASSERT_TRUE(script.runUntil([&] { return events.recorded() >= c.attempts; })) << c.name;
        monitor.stop();
        // Started on the beat, one a second; recorded in the order they were sent.
        ASSERT_GE(script.attemptStarts.size(), c.attempts) << c.name;
        for (int i = 0; i < c.attempts; ++i) {
            EXPECT_EQ(script.attemptStarts.at(i), milliseconds(1000 * i)) << c.name << " #" << i;
        }
        const PingSnapshot& last = events.snapshots.last();
        QList<int> expected;
        for (int i = 1; i <= c.attempts; ++i) {
            expected.append(i);
        }
        EXPECT_EQ(seqs(last.samples).mid(0, c.attempts), expected) << c.name;
        EXPECT_EQ(last.lost, c.lost) << c.name;
        EXPECT_EQ(script.mostInFlight, c.mostInFlight) << c.name;
        for (int i = 0; i < c.attempts; ++i) {
            EXPECT_EQ(last.samples.at(i).sentAt, milliseconds(1000 * i)) << c.name;
        }
    }
}

TEST(PingMonitor, AQuickAnswerWaitsForASlowerEarlierOne) {
    BeatScript script;
    // The first answer takes 1.5 s; the second, sent at 1 s, comes back at 1.1 s.
    script.answer = [](int n) { return n == 1 ? answered(1500) : answered(100); };
    PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
    MonitorEvents events;
    events.attach(monitor);
    monitor.start();
    ASSERT_TRUE(script.runUntil([&] { return events.recorded() >= 3; }));
    monitor.stop();
    // Nothing was reported until the first came back; then both at once, in sending order.
    ASSERT_GE(events.snapshots.size(), 2);
    EXPECT_EQ(seqs(events.snapshots.at(0).samples), (QList<int>{1, 2}));
    EXPECT_EQ(events.snapshots.at(0).samples.at(0).rttMs, 1500.0);
    EXPECT_EQ(events.snapshots.at(0).samples.at(1).rttMs, 100.0);
    EXPECT_EQ(seqs(events.snapshots.at(1).samples), (QList<int>{1, 2, 3}));
}

TEST(PingMonitor, OutagesBeginAfterThreeSilentAttemptsAndEndWithTheFirstAnswer) {
    BeatScript script;
    // Silent from the 4th attempt (sent at 3 s) to the 8th; the 9th (sent at 8 s) answers in 20 ms.
    script.answer = [](int n) { return n >= 4 && n <= 8 ? silent() : answered(20); };
    PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
    MonitorEvents events;
    events.attach(monitor);
    QList<QList<PingOutage>> reports;
    QObject::connect(&monitor, &PingMonitor::snapshot,
                     [&](const PingSnapshot& s) { reports.append(s.outages); });
    monitor.start();
    ASSERT_TRUE(script.runUntil([&] { return events.recorded() >= 10; }));
    monitor.stop();
    const PingOutage ended{4, 3000ms, 8020ms, 5};
    EXPECT_EQ(events.snapshots.last().outages, QList<PingOutage>{ended});
    // It began with the 6th attempt's time-out (the third in a row), not before.
    const auto began = std::find_if(reports.begin(), reports.end(),
                                    [](const auto& outages) { return !outages.isEmpty(); });
    ASSERT_NE(began, reports.end());
    const PingSnapshot& first = events.snapshots.at(began - reports.begin());
    EXPECT_EQ(first.attempts, 6);
    EXPECT_EQ(first.outages, (QList<PingOutage>{{4, 3000ms, std::nullopt, 3}}));
}

TEST(PingMonitor, ACountEndsTheSessionOnceItsLastAttemptIsIn) {
    BeatScript script;
    script.answer = [](int n) { return n == 3 ? silent() : answered(); };
    PingMonitorSettings settings = script.settings();
    settings.count = 3;
    PingMonitor monitor(QStringLiteral("host"), 80, settings);
    MonitorEvents events;
    events.attach(monitor);
    monitor.start();
    ASSERT_TRUE(script.runUntil([&] { return events.finished == 1; }));
    EXPECT_EQ(script.attemptStarts.size(), 3) << "no attempt beyond the count";
    const PingSnapshot& last = events.snapshots.last();
    EXPECT_FALSE(last.running);
    EXPECT_EQ(last.attempts, 3);
    EXPECT_EQ(last.lost, 1) << "the last attempt waited for its time-out";
}

TEST(PingMonitor, StopDuringAPauseEndsItAtOnce) {
    BeatScript script;
    PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
    MonitorEvents events;
    events.attach(monitor);
    monitor.start();
    ASSERT_TRUE(script.runUntil([&] { return events.recorded() == 1; }));
    monitor.stop();  // the pause waits on the timeline, which the test no longer moves
    EXPECT_EQ(events.finished, 1);
    ASSERT_EQ(events.snapshots.size(), 2);
    EXPECT_TRUE(events.snapshots.at(0).running);
    EXPECT_FALSE(events.snapshots.at(1).running);
    EXPECT_EQ(events.snapshots.at(1).attempts, 1);
    while (script.timeline.step()) {
        testing::settle(8);
    }
    EXPECT_EQ(script.attemptStarts.size(), 1) << "no attempt after the stop";
    monitor.stop();  // idempotent
    EXPECT_EQ(events.finished, 1);
}

TEST(PingMonitor, StopDropsTheAttemptsInFlight) {
    BeatScript script;
    script.answer = [](int) { return silent(); };
    PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
    MonitorEvents events;
    events.attach(monitor);
    monitor.start();
    ASSERT_TRUE(script.runUntil([&] { return script.inFlight == 2; }));
    monitor.stop();
    EXPECT_EQ(events.finished, 1);
    ASSERT_EQ(events.snapshots.size(), 1);
    EXPECT_FALSE(events.snapshots.at(0).running);
    EXPECT_EQ(events.snapshots.at(0).attempts, 0);
    while (script.timeline.step()) {
        testing::settle(8);
    }
    EXPECT_EQ(script.inFlight, 0);
    EXPECT_EQ(events.snapshots.size(), 1) << "the attempts that ended after the stop were dropped";
}

TEST(PingMonitor, StopBeforeStartThenStartReportsOneEmptySnapshot) {
    BeatScript script;
    PingMonitor monitor(QStringLiteral("host"), 80, script.settings());
    MonitorEvents events;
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
    BeatScript script;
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
}

TEST(PingMonitor, AFailingProbeIsAnOutcomeAndKeepsNoTime) {
    BeatScript script;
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
    MonitorEvents events;
    events.attach(monitor);
    monitor.start();
    ASSERT_TRUE(script.runUntil([&] { return events.recorded() >= 3; }));
    monitor.stop();
    const PingSnapshot& last = events.snapshots.last();
    ASSERT_EQ(last.samples.size(), 3);
    EXPECT_EQ(last.samples.at(0), (PingSample{1, PingOutcome::refused, std::nullopt, 0ms}));
    EXPECT_EQ(last.samples.at(1), (PingSample{2, PingOutcome::timeout, std::nullopt, 1000ms}));
    EXPECT_EQ(last.samples.at(2), (PingSample{3, PingOutcome::connected, std::nullopt, 2000ms}));
    EXPECT_EQ(last.answered, 2);
    EXPECT_EQ(last.lost, 1);
    EXPECT_TRUE(events.errors.isEmpty());
}

}  // namespace
}  // namespace tarvik
