#include "history/history_writer.h"

#include "history/history_log.h"

#include <QThread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>

namespace tarvik {

namespace {

using Clock = std::chrono::steady_clock;

// Another connection holds the lock: worth trying again later. Anything else will not heal.
bool isBusy(const std::exception& error) {
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    if (sqlite == nullptr) {
        return false;
    }
    const int code = sqlite->getErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void logFailure(const HistoryWriter::Origin& origin, const QString& what);

void logOverflow(const HistoryWriter::Origin& origin, qsizetype maxPending) {
    logFailure(origin, QStringLiteral("the history file stayed busy and %1 newer results wait; "
                                      "dropped the oldest")
                           .arg(maxPending));
}

void logFailure(const HistoryWriter::Origin& origin, const QString& what) {
    qCDebug(origin.log).noquote() << origin.failurePrefix << what;
}

void insertRow(HistoryStore& store, const NewLanResult& row) {
    store.insert(row);
}

void insertRow(HistoryStore& store, const NewInternetResult& row) {
    store.insertInternet(row);
}

int wholeMs(std::chrono::milliseconds ms) {
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, ms.count()));
}

}  // namespace

HistoryWriter::HistoryWriter(QString path, Settings settings, QObject* parent)
    : QObject(parent), _path(std::move(path)), _settings(std::move(settings)) {
    _worker = std::thread([this] { _run(); });
}

HistoryWriter::~HistoryWriter() {
    close();
}

void HistoryWriter::write(NewLanResult row, const Origin& origin, QObject* context,
                          OutcomeHandler handler) {
    if (!row.createdAtMs) {
        row.createdAtMs = _settings.now();
    }
    _enqueue(std::move(row), origin, context, std::move(handler));
}

void HistoryWriter::writeInternet(NewInternetResult row, const Origin& origin, QObject* context,
                                  OutcomeHandler handler) {
    if (!row.createdAtMs) {
        row.createdAtMs = _settings.now();
    }
    _enqueue(std::move(row), origin, context, std::move(handler));
}

void HistoryWriter::_enqueue(Row row, const Origin& origin, QObject* context,
                             OutcomeHandler handler) {
    Q_ASSERT(!handler || QThread::currentThread() == thread());
    const bool wantsReport = handler && QThread::currentThread() == thread();
    std::optional<Job> overflow;
    quint64 id = 0;
    bool refused = false;
    {
        const std::lock_guard lock(_mutex);
        if (_closing) {
            refused = true;
        } else {
            id = _nextId++;
            if (std::ssize(_queue) >= _settings.maxPending) {
                overflow = std::move(_queue.front());
                _queue.pop_front();
            }
            _queue.push_back(
                Job{.id = id, .row = std::move(row), .origin = origin, .wantsReport = wantsReport});
            _newRows = true;
        }
    }
    if (refused) {
        logFailure(origin, QStringLiteral("the history is closed"));
        if (wantsReport) {
            QMetaObject::invokeMethod(
                context != nullptr ? context : this,
                [handler = std::move(handler)] { handler(Outcome::dropped); },
                Qt::QueuedConnection);
        }
        return;
    }
    _wake.notify_one();
    if (wantsReport) {
        _listeners.insert(id, Listener{.context = context,
                                       .hasContext = context != nullptr,
                                       .handler = std::move(handler)});
    }
    if (overflow) {
        logOverflow(overflow->origin, _settings.maxPending);
        if (overflow->wantsReport) {
            _post({Report{overflow->id, Outcome::dropped}}, false);
        }
    }
}

int HistoryWriter::pending() const {
    const std::lock_guard lock(_mutex);
    return static_cast<int>(_queue.size()) + _inFlight;
}

void HistoryWriter::close() {
    {
        const std::lock_guard lock(_mutex);
        if (_closing) {
            return;
        }
        _closing = true;
    }
    _wake.notify_one();
    if (_worker.joinable()) {
        _worker.join();
    }
}

void HistoryWriter::_run() {
    // The worker's own connection: SQLite connections are used from one thread at a time, and
    // this one's short busy wait must not be the readers' longer one.
    HistoryStore store(_path, _settings.now, wholeMs(_settings.attemptBusyTimeout));
    std::chrono::milliseconds delay = _settings.firstRetryDelay;
    bool backingOff = false;  // the last pass found the file busy: wait until retryAt
    Clock::time_point retryAt;
    bool stalled = false;
    for (;;) {
        {
            std::unique_lock lock(_mutex);
            const auto ready = [&] {
                return _closing || _newRows || (!_queue.empty() && !backingOff);
            };
            if (backingOff) {
                _wake.wait_until(lock, retryAt, ready);
            } else {
                _wake.wait(lock, ready);
            }
            if (_closing) {
                break;
            }
            _newRows = false;
        }
        std::vector<Report> reports;
        bool anyWritten = false;
        QString busy;
        if (_pass(store, reports, anyWritten, busy)) {
            backingOff = false;
            delay = _settings.firstRetryDelay;
            if (stalled) {
                qCDebug(historyLog).noquote()
                    << "HistoryWriter: the history file is free again; the waiting results "
                       "are written";
                stalled = false;
            }
        } else {
            backingOff = true;
            retryAt = Clock::now() + delay;
            delay = std::min(delay * 2, _settings.maxRetryDelay);
            if (!stalled) {
                qCDebug(historyLog).noquote() << "HistoryWriter: the history file is busy (" +
                                                     busy + "); " + QString::number(pending()) +
                                                     " waiting for a retry";
                stalled = true;
            }
        }
        _post(std::move(reports), anyWritten);
    }

    // Closing: one last try within the budget, then whatever is left is lost.
    const Clock::time_point deadline = Clock::now() + _settings.closeBudget;
    std::vector<Report> reports;
    bool anyWritten = false;
    QString busy;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        store.setBusyTimeout(wholeMs(std::min(left, _settings.attemptBusyTimeout)));
        if (_pass(store, reports, anyWritten, busy)) {
            break;
        }
        // A lock that fails without waiting (SQLITE_LOCKED) must not spin.
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
    std::deque<Job> left;
    {
        const std::lock_guard lock(_mutex);
        left.swap(_queue);
    }
    if (!left.empty()) {
        qCDebug(historyLog).noquote() << QStringLiteral(
                                             "HistoryWriter: %1 results were not written before "
                                             "close, the history file stayed busy (%2)")
                                             .arg(left.size())
                                             .arg(busy);
        for (const Job& job : left) {
            if (job.wantsReport) {
                reports.push_back(Report{job.id, Outcome::dropped});
            }
        }
    }
    _post(std::move(reports), anyWritten);
}

bool HistoryWriter::_pass(HistoryStore& store, std::vector<Report>& reports, bool& anyWritten,
                          QString& busy) {
    for (;;) {
        Job job;
        {
            const std::lock_guard lock(_mutex);
            if (_queue.empty()) {
                return true;
            }
            job = std::move(_queue.front());
            _queue.pop_front();
            ++_inFlight;
        }
        std::optional<Outcome> outcome;
        try {
            std::visit([&store](const auto& row) { insertRow(store, row); }, job.row);
            outcome = Outcome::written;
        } catch (const HistoryPruneError& error) {
            outcome = Outcome::written;  // the row is in; the next insert trims the table
            qCDebug(historyLog).noquote() << "HistoryWriter:" << error.what();
        } catch (const std::exception& error) {
            if (isBusy(error)) {
                busy = QString::fromUtf8(error.what());
            } else {
                outcome = Outcome::dropped;
                logFailure(job.origin, QString::fromUtf8(error.what()));
            }
        }
        if (outcome) {
            {
                const std::lock_guard lock(_mutex);
                --_inFlight;
            }
            anyWritten = anyWritten || *outcome == Outcome::written;
            if (job.wantsReport) {
                reports.push_back(Report{job.id, *outcome});
            }
            continue;
        }
        // Busy: the row goes back to the head of the queue, unless newer rows filled it meanwhile,
        // in which case it is the oldest and the one to go.
        const bool tellWaiting = job.wantsReport && !job.toldWaiting;
        const quint64 id = job.id;
        job.toldWaiting = true;
        std::optional<Job> overflow;
        {
            const std::lock_guard lock(_mutex);
            --_inFlight;
            if (std::ssize(_queue) >= _settings.maxPending) {
                overflow = std::move(job);
            } else {
                _queue.push_front(std::move(job));
            }
        }
        if (overflow) {
            logOverflow(overflow->origin, _settings.maxPending);
            if (overflow->wantsReport) {
                reports.push_back(Report{overflow->id, Outcome::dropped});
            }
        } else if (tellWaiting) {
            reports.push_back(Report{id, Outcome::waiting});
        }
        return false;
    }
}

void HistoryWriter::_post(std::vector<Report> reports, bool anyWritten) {
    if (reports.empty() && !anyWritten) {
        return;
    }
    // Queued to this object: dropped with it when it goes.
    QMetaObject::invokeMethod(
        this, [this, reports = std::move(reports), anyWritten] { _deliver(reports, anyWritten); },
        Qt::QueuedConnection);
}

void HistoryWriter::_deliver(const std::vector<Report>& reports, bool anyWritten) {
    for (const Report& report : reports) {
        const auto found = _listeners.constFind(report.id);
        if (found == _listeners.cend()) {
            continue;
        }
        const Listener listener = *found;
        if (report.outcome != Outcome::waiting) {
            _listeners.remove(report.id);
        }
        if (!listener.hasContext || listener.context) {
            listener.handler(report.outcome);
        }
    }
    if (anyWritten) {
        emit written();
    }
}

}  // namespace tarvik
