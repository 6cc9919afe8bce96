#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace tarvik {

// The scanner's sense of time: a monotonic reading and a way to wait. Tests replace both with a
// clock that moves only when asked.
struct ScanClock {
    std::function<std::chrono::milliseconds()> now;
    std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
};

// The monotonic clock and real timers of the calling thread's event loop.
ScanClock steadyScanClock();
// The same with precise timers, for waits that pace something to the millisecond (a coarse
// timer may wake 5% late).
ScanClock preciseScanClock();

}  // namespace tarvik
