#pragma once

#include "net/http_client.h"

#include <QCoroSignal>
#include <QCoroTask>

namespace tarvik {

// Suspends until the exchange has its response head or has completed; rethrows its failure.
inline QCoro::Task<> waitForHead(HttpExchange& exchange) {
    while (exchange.state() == HttpExchange::State::sending) {
        co_await qCoro(&exchange, &HttpExchange::progressed);
    }
    if (exchange.error()) {
        std::rethrow_exception(exchange.error());
    }
}

// Suspends until the exchange has completed; rethrows its failure.
inline QCoro::Task<> waitForCompletion(HttpExchange& exchange) {
    while (!exchange.isComplete()) {
        co_await qCoro(&exchange, &HttpExchange::progressed);
    }
    if (exchange.error()) {
        std::rethrow_exception(exchange.error());
    }
}

}  // namespace tarvik
