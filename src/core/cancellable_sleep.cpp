#include "core/cancellable_sleep.h"

#include "core/signal_flag.h"

#include <QTimer>

#include <algorithm>

namespace tarvik {

namespace {

// A timer holds at most 2^31 - 1 ms (24.8 days); longer waits are made of steps of a day.
constexpr std::chrono::milliseconds kLongestStep = std::chrono::hours(24);

QCoro::Task<> sleepOneStep(SignalFlag& cancel, std::chrono::milliseconds duration,
                           Qt::TimerType type) {
    SignalFlag done;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(type);
    QObject::connect(&timer, &QTimer::timeout, &done, &SignalFlag::raise);
    QObject::connect(&cancel, &SignalFlag::raised, &done, &SignalFlag::raise);
    QObject::connect(&cancel, &QObject::destroyed, &done, &SignalFlag::raise);
    timer.start(duration);
    co_await done.wait();
}

}  // namespace

QCoro::Task<> sleepUnlessRaised(QPointer<SignalFlag> cancel, std::chrono::milliseconds duration,
                                Qt::TimerType type) {
    for (auto left = duration; left > std::chrono::milliseconds::zero();) {
        if (!cancel || cancel->isRaised()) {
            co_return;
        }
        const auto step = std::min(left, kLongestStep);
        co_await sleepOneStep(*cancel, step, type);
        left -= step;
    }
}

QCoro::Task<> raiseAfter(std::function<QCoro::Task<>(std::chrono::milliseconds)> wait,
                         std::chrono::milliseconds duration, QPointer<SignalFlag> wake,
                         std::function<void(const std::exception&)> onFailure) {
    try {
        co_await wait(duration);
    } catch (const std::exception& error) {
        if (onFailure) {
            onFailure(error);
        }
    }
    if (wake) {
        wake->raise();
    }
}

}  // namespace tarvik
