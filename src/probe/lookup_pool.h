#pragma once

#include "core/signal_flag.h"

#include <QCoroTask>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvik {

// Where the blocking resolver calls (getaddrinfo, getnameinfo) run, so that no event loop waits
// on them. Bounded: a resolver that hangs holds at most these 16 threads, and never the
// program's exit.
QThreadPool& lookupPool();

// Runs `lookup` on the pool and answers its result if it arrives within `timeout`, else none: a
// lookup that hangs is abandoned to its worker. The caller's event loop keeps turning meanwhile.
template <class T>
QCoro::Task<std::optional<T>> lookUpWithin(std::function<T()> lookup,
                                           std::chrono::milliseconds timeout) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    lookupPool().start([promise, lookup = std::move(lookup)] {
        promise->addResult(lookup());
        promise->finish();
    });
    SignalFlag settled;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &settled, &SignalFlag::raise);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &settled, &SignalFlag::raise);
    watcher.setFuture(future);
    deadline.start(timeout);
    if (!future.isFinished()) {
        co_await settled.wait();
    }
    if (!future.isFinished() || future.resultCount() == 0) {
        co_return std::nullopt;
    }
    co_return future.result();
}

}  // namespace tarvik
