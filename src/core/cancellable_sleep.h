#pragma once

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>

namespace tarvik {

class SignalFlag;

// Sleeps `duration` on a timer of the calling thread, or less: it ends as soon as `cancel` is
// raised (at once when it already was, or is gone). An owner that raises its flag when it stops
// leaves no sleeping frame behind, however long the interval.
QCoro::Task<> sleepUnlessRaised(QPointer<SignalFlag> cancel, std::chrono::milliseconds duration,
                                Qt::TimerType type = Qt::PreciseTimer);

// Runs `wait(duration)` on its own and raises `wake` (when it still exists) once the wait ends,
// however it ends, so that an owner waiting on `wake` can also end the wait early by raising it
// itself. `onFailure`, when given, hears why a wait failed; a failed wait only ends sooner.
QCoro::Task<> raiseAfter(std::function<QCoro::Task<>(std::chrono::milliseconds)> wait,
                         std::chrono::milliseconds duration, QPointer<SignalFlag> wake,
                         std::function<void(const std::exception&)> onFailure = {});

}  // namespace tarvik
