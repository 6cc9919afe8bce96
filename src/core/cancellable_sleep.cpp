#include "core/cancellable_sleep.h"

#include "core/signal_flag.h"

#include <QTimer>

namespace tarvik {

QCoro::Task<> sleepUnlessRaised(QPointer<SignalFlag> cancel, std::chrono::milliseconds duration,
                                Qt::TimerType type) {
    if (!cancel || cancel->isRaised()) {
        co_return;
    }
    SignalFlag done;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(type);
    QObject::connect(&timer, &QTimer::timeout, &done, &SignalFlag::raise);
    QObject::connect(cancel.data(), &SignalFlag::raised, &done, &SignalFlag::raise);
    QObject::connect(cancel.data(), &QObject::destroyed, &done, &SignalFlag::raise);
    timer.start(duration);
    co_await done.wait();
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
