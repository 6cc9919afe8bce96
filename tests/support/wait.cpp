#include "support/wait.h"

#include <QCoreApplication>

#include <exception>
#include <memory>

#include <unistd.h>

namespace tarvik::testing {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!done()) {
            ::usleep(1000);
        }
    }
    return done();
}

bool finish(QCoro::Task<> task, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<bool>(false);
    auto wrapper = [](QCoro::Task<> t, std::shared_ptr<bool> d) -> QCoro::Task<> {
        co_await t;
        *d = true;
    }(std::move(task), done);
    return waitUntil([&] { return *done; }, timeout);
}

QString failureOf(QCoro::Task<> task, std::chrono::milliseconds timeout) {
    struct Outcome {
        bool done = false;
        QString failure;
    };
    auto outcome = std::make_shared<Outcome>();
    auto wrapper = [](QCoro::Task<> t, std::shared_ptr<Outcome> o) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (const std::exception& error) {
            o->failure = QString::fromUtf8(error.what());
        }
        o->done = true;
    }(std::move(task), outcome);
    if (!waitUntil([&] { return outcome->done; }, timeout)) {
        return QStringLiteral("still running when the time ran out");
    }
    return outcome->failure;
}

void settle(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace tarvik::testing
