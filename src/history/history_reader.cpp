#include "history/history_reader.h"

#include "core/signal_flag.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <variant>

namespace tarvik {

namespace {

// The answer of a read, or the words of its failure.
template <class T>
using Outcome = std::variant<T, QString>;

// Runs `read` on the global pool with a store opened there, and resumes the caller on its own
// thread once the answer is in.
template <class T>
QCoro::Task<T> readOnPool(QString path, std::function<T(HistoryStore&)> read) {
    auto promise = std::make_shared<QPromise<Outcome<T>>>();
    QFuture<Outcome<T>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, read = std::move(read)] {
        try {
            HistoryStore store(path);
            promise->addResult(Outcome<T>(std::in_place_index<0>, read(store)));
        } catch (const std::exception& error) {
            promise->addResult(Outcome<T>(std::in_place_index<1>, QString::fromUtf8(error.what())));
        }
        promise->finish();
    });
    SignalFlag done;
    QFutureWatcher<Outcome<T>> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &done, &SignalFlag::raise);
    watcher.setFuture(future);
    if (!future.isFinished()) {
        co_await done.wait();
    }
    Outcome<T> outcome = future.takeResult();
    if (const QString* failure = std::get_if<1>(&outcome)) {
        throw HistoryReadError(failure->toStdString());
    }
    co_return std::get<0>(std::move(outcome));
}

}  // namespace

QCoro::Task<HistoryOverview> readHistoryOverview(QString path) {
    std::function<HistoryOverview(HistoryStore&)> read = [](HistoryStore& store) {
        HistoryOverview overview;
        overview.peers = store.peerSummaries();
        overview.internet = store.internetEntries();
        return overview;
    };
    co_return co_await readOnPool(std::move(path), std::move(read));
}

QCoro::Task<QList<HistoryEntry>> readPeerEntries(QString path, QString peerKey) {
    std::function<QList<HistoryEntry>(HistoryStore&)> read =
        [peerKey = std::move(peerKey)](HistoryStore& store) { return store.peerEntries(peerKey); };
    co_return co_await readOnPool(std::move(path), std::move(read));
}

}  // namespace tarvik
