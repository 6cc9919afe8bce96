#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace tarvik {

// A prober's sense of time (the scanner's and the ping monitor's): a monotonic reading and a way
// to wait. Tests replace both with a clock that moves only when asked.
struct ProbeClock {
    std::function<std::chrono::milliseconds()> now;
    std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
};

// The monotonic clock and real timers of the calling thread's event loop.
ProbeClock steadyProbeClock();
// The same with precise timers, for waits that pace something to the millisecond (a coarse
// timer may wake 5% late).
ProbeClock preciseProbeClock();

}  // namespace tarvik
