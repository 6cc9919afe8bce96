#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>

#include <memory>
#include <type_traits>

namespace tarvik {

// Runs `work` on the thread of `context` and lets the caller co_await its result (or failure)
// on its own thread. Engine objects live on the engine thread; controllers reach them this way.
template <class F>
QCoro::Task<std::invoke_result_t<F>> runOn(QObject* context, F work) {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(context, [promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    if constexpr (std::is_void_v<R>) {
        co_await future;
        future.waitForFinished();  // rethrows a failure of `work`
    } else {
        co_return co_await future;
    }
}

}  // namespace tarvik
