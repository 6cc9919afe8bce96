#pragma once

#include <QCoroTask>
#include <QPointer>

#include <chrono>

namespace tarvik {

class SignalFlag;

// Sleeps `duration` on a timer of the calling thread, or less: it ends as soon as `cancel` is
// raised (at once when it already was, or is gone). An owner that raises its flag when it stops
// leaves no sleeping frame behind, however long the interval.
QCoro::Task<> sleepUnlessRaised(QPointer<SignalFlag> cancel, std::chrono::milliseconds duration,
                                Qt::TimerType type = Qt::PreciseTimer);

}  // namespace tarvik
