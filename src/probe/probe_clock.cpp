#include "probe/probe_clock.h"

#include <QCoroTimer>
#include <QTimer>

namespace tarvik {

ProbeClock steadyProbeClock() {
    return ProbeClock{
        [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        },
        [](std::chrono::milliseconds delay) -> QCoro::Task<> { co_await QCoro::sleepFor(delay); },
    };
}

ProbeClock preciseProbeClock() {
    ProbeClock clock = steadyProbeClock();
    clock.sleep = [](std::chrono::milliseconds delay) -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(delay);
        co_await qCoro(timer).waitForTimeout();
    };
    return clock;
}

}  // namespace tarvik
