#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <functional>

namespace tarvik {

// Runs asynchronous operations one after another in the order they were queued: each starts
// once the one before it has finished, successfully or not, and its outcome (a failure included)
// reaches only its own caller. Start/stop pairs use it so that a stop waits for a start in flight.
class SerialChain : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    template <class T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation) {
        const quint64 ticket = _issued++;
        while (_serving != ticket) {
            co_await qCoro(this, &SerialChain::advanced);
        }
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                _advance();
            } else {
                T result = co_await operation();
                _advance();
                co_return result;
            }
        } catch (...) {
            _advance();
            throw;
        }
    }

    QCoro::Task<> run(std::function<QCoro::Task<>()> operation) {
        return run<void>(std::move(operation));
    }

signals:
    void advanced();

private:
    void _advance() {
        ++_serving;
        // Queued, so the next operation starts from the event loop, not inside this one's end.
        QMetaObject::invokeMethod(this, [this] { emit advanced(); }, Qt::QueuedConnection);
    }

    quint64 _issued = 0;
    quint64 _serving = 0;
};

}  // namespace tarvik
