#pragma once

// A ping session that plays recorded answers instead of probing: each attempt takes the next
// answer at once, with no real pause between them (the session's clock moves on by each pause,
// so the attempts read a second apart), and once they are used up the session holds its pause,
// still running, until it is stopped. Nothing leaves the machine.

#include "ping/ping_monitor_settings.h"

#include <QCoroTimer>
#include <QList>

#include <atomic>
#include <memory>

namespace tarvik::testing {

// With `released`, the session also holds its pause after that many attempts until the test
// raises it, so a test can let the beats through one at a time.
inline PingMonitorSettings scriptedPingSettings(
    QList<PingProbeResult> answers, std::shared_ptr<const std::atomic<int>> released = nullptr) {
    using std::chrono::milliseconds;
    auto script = std::make_shared<const QList<PingProbeResult>>(std::move(answers));
    auto used = std::make_shared<std::atomic<int>>(0);
    auto now = std::make_shared<std::atomic<qint64>>(0);
    PingMonitorSettings settings;
    settings.probe = [script, used](QString, int, milliseconds) -> QCoro::Task<PingProbeResult> {
        const int n = used->fetch_add(1);
        co_return n < script->size() ? script->at(n) : PingProbeResult{};
    };
    settings.clock = ProbeClock{[now] { return milliseconds(now->load()); },
                                [script, used, now, released](milliseconds pause) -> QCoro::Task<> {
                                    if (*used >= script->size()) {
                                        co_await QCoro::sleepFor(std::chrono::hours(1));
                                    }
                                    while (released && *used >= released->load()) {
                                        co_await QCoro::sleepFor(milliseconds(5));
                                    }
                                    *now += pause.count();
                                }};
    return settings;
}

// `count` answers: `outcome` for each, with a round trip that wanders a little under and over `ms`
// for the answered ones.
inline QList<PingProbeResult> pingAnswers(int count, PingOutcome outcome, double ms = 12.0) {
    QList<PingProbeResult> answers;
    for (int i = 0; i < count; ++i) {
        const bool timed = isAnswered(outcome);
        const double wander = 0.85 + 0.06 * double((i * 7) % 5) + (i % 3 == 0 ? 0.05 : 0.0);
        answers.append({outcome, timed ? std::optional(ms * wander) : std::nullopt});
    }
    return answers;
}

}  // namespace tarvik::testing
