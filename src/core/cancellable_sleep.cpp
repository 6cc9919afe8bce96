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

}  // namespace tarvik
