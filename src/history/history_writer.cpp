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

QString overflowReason(qsizetype maxPending) {
    return QStringLiteral(
               "the history file stayed busy and %1 newer results wait; "
               "dropped the oldest")
        .arg(maxPending);
}

void logOverflow(const HistoryWriter::Origin& origin, qsizetype maxPending) {
    logFailure(origin, overflowReason(maxPending));
}

void logFailure(const HistoryWriter::Origin& origin, const QString& what) {
    qCDebug(origin.log).noquote() << origin.failurePrefix << what;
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
        _noteLoss(QStringLiteral("the history is closed"));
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
        _noteLoss(overflowReason(_settings.maxPending));
        std::vector<Report> reports;
        if (overflow->wantsReport) {
            reports.push_back(Report{overflow->id, Outcome::dropped});
        }
        _post(std::move(reports), false);
    }
}

int HistoryWriter::pending() const {
    const std::lock_guard lock(_mutex);
    return static_cast<int>(_queue.size()) + _inFlight;
}

HistoryWriter::Losses HistoryWriter::losses() const {
    const std::lock_guard lock(_mutex);
    return _losses;
}

void HistoryWriter::_noteLoss(const QString& reason) {
    const std::lock_guard lock(_mutex);
    ++_losses.count;
    if (_losses.reason.isEmpty()) {
        _losses.reason = reason;
    }
    _unreportedLosses.append(reason);
}

HistoryWriter::Losses HistoryWriter::close() {
    bool first = false;
    {
        const std::lock_guard lock(_mutex);
        first = !_closing;
        _closing = true;
    }
    if (first) {
        _wake.notify_one();
    }
    if (_worker.joinable() && _worker.get_id() != std::this_thread::get_id()) {
        _worker.join();
    }
    return losses();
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
            _noteLoss(QStringLiteral("the history file stayed busy (%1)").arg(busy));
            if (job.wantsReport) {
                reports.push_back(Report{job.id, Outcome::dropped});
            }
        }
    }
    _post(std::move(reports), anyWritten);
}

std::vector<HistoryWriter::Job> HistoryWriter::_takeBatch() {
    const std::lock_guard lock(_mutex);
    // Rows beyond what a table keeps would be trimmed again at once.
    const qsizetype size =
        std::min<qsizetype>(std::ssize(_queue), _singleRowsLeft > 0 ? 1 : HistoryStore::kMaxRows);
    std::vector<Job> batch;
    batch.reserve(static_cast<std::size_t>(size));
    for (qsizetype i = 0; i < size; ++i) {
        batch.push_back(std::move(_queue.front()));
        _queue.pop_front();
    }
    _inFlight += static_cast<int>(size);
    return batch;
}

void HistoryWriter::_putBack(std::vector<Job> batch, std::vector<Report>& reports, bool busy) {
    std::vector<Job> overflow;
    {
        const std::lock_guard lock(_mutex);
        _inFlight -= static_cast<int>(batch.size());
        // Newer rows may have filled the queue meanwhile: the oldest of the batch go first.
        const qsizetype room = std::max<qsizetype>(0, _settings.maxPending - std::ssize(_queue));
        const qsizetype keep = std::min<qsizetype>(room, std::ssize(batch));
        const auto firstKept = batch.end() - keep;
        for (auto it = batch.begin(); it != firstKept; ++it) {
            overflow.push_back(std::move(*it));
        }
        for (auto it = batch.end(); it != firstKept;) {
            --it;
            if (busy && it->wantsReport && !it->toldWaiting) {
                reports.push_back(Report{it->id, Outcome::waiting});
                it->toldWaiting = true;
            }
            _queue.push_front(std::move(*it));
        }
    }
    for (const Job& job : overflow) {
        logOverflow(job.origin, _settings.maxPending);
        _noteLoss(overflowReason(_settings.maxPending));
        if (job.wantsReport) {
            reports.push_back(Report{job.id, Outcome::dropped});
        }
    }
}

bool HistoryWriter::_pass(HistoryStore& store, std::vector<Report>& reports, bool& anyWritten,
                          QString& busy) {
    for (;;) {
        std::vector<Job> batch = _takeBatch();
        if (batch.empty()) {
            return true;
        }
        std::vector<Row> rows;
        rows.reserve(batch.size());
        for (const Job& job : batch) {
            rows.push_back(job.row);
        }
        std::optional<Outcome> outcome;
        try {
            store.insertAll(rows);
            outcome = Outcome::written;
        } catch (const HistoryPruneError& error) {
            outcome = Outcome::written;  // the rows are in; the next write trims the table
            qCDebug(historyLog).noquote() << "HistoryWriter:" << error.what();
        } catch (const std::exception& error) {
            if (isBusy(error)) {
                busy = QString::fromUtf8(error.what());
            } else if (batch.size() > 1) {
                // One row spoils the transaction: find it by writing these one at a time.
                _singleRowsLeft = static_cast<int>(batch.size());
                _putBack(std::move(batch), reports, false);
                continue;
            } else {
                outcome = Outcome::dropped;
                logFailure(batch.front().origin, QString::fromUtf8(error.what()));
                _noteLoss(QString::fromUtf8(error.what()));
            }
        }
        if (!outcome) {
            _putBack(std::move(batch), reports, true);
            return false;
        }
        _singleRowsLeft = std::max(0, _singleRowsLeft - static_cast<int>(batch.size()));
        {
            const std::lock_guard lock(_mutex);
            _inFlight -= static_cast<int>(batch.size());
        }
        anyWritten = anyWritten || *outcome == Outcome::written;
        for (const Job& job : batch) {
            if (job.wantsReport) {
                reports.push_back(Report{job.id, *outcome});
            }
        }
    }
}

void HistoryWriter::_post(std::vector<Report> reports, bool anyWritten) {
    QStringList lostReasons;
    {
        const std::lock_guard lock(_mutex);
        lostReasons.swap(_unreportedLosses);
    }
    if (reports.empty() && !anyWritten && lostReasons.isEmpty()) {
        return;
    }
    // Queued to this object: dropped with it when it goes.
    QMetaObject::invokeMethod(
        this,
        [this, reports = std::move(reports), anyWritten, lostReasons] {
            _deliver(reports, anyWritten, lostReasons);
        },
        Qt::QueuedConnection);
}

void HistoryWriter::_deliver(const std::vector<Report>& reports, bool anyWritten,
                             const QStringList& lostReasons) {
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
    for (const QString& reason : lostReasons) {
        emit lost(reason);
    }
    if (anyWritten) {
        emit written();
    }
}

}  // namespace tarvik
