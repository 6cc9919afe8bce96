#pragma once

#include "history/history_log.h"
#include "history/history_store.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace tarvik {

// How a HistoryWriter waits and how much it keeps; the program uses the defaults.
struct HistoryWriterSettings {
    int maxPending = 1000;                              // rows kept while the file is busy
    std::chrono::milliseconds attemptBusyTimeout{100};  // one attempt's wait for a lock
    std::chrono::milliseconds firstRetryDelay{250};     // doubled after each busy pass
    std::chrono::milliseconds maxRetryDelay{30'000};    // up to this
    std::chrono::milliseconds closeBudget{3'000};       // the last attempt at close
    HistoryStore::MillisClock now = &QDateTime::currentMSecsSinceEpoch;  // a row's created_at
};

// Writes new history rows on a thread of its own, so that a history file locked by another
// process never holds up the thread that serves or measures. Rows come from any thread and
// return at once; the worker writes them in order through its own connection to the file. A
// row refused because the file is busy or locked waits in a bounded queue (the oldest goes when
// it is full) and is tried again after a growing pause and whenever a new row comes; a row
// refused for any other reason is dropped. Every loss is one debug line in the words of the
// row's origin ("ServerController: history write failed: ..."). `written` follows each pass
// that wrote something, on the writer's own thread.
class HistoryWriter : public QObject {
    Q_OBJECT
public:
    using Settings = HistoryWriterSettings;

    // What became of a row. `waiting` (busy, kept for a retry) may come before one of the others.
    enum class Outcome { written, waiting, dropped };
    using OutcomeHandler = std::function<void(Outcome)>;

    // Who wrote a row: its failures are logged to this category, after this prefix.
    struct Origin {
        const QLoggingCategory& (*log)() = &historyLog;
        QString failurePrefix;  // "ServerController: history write failed:"
    };

    explicit HistoryWriter(QString path, Settings settings = {}, QObject* parent = nullptr);
    ~HistoryWriter() override;  // closes
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Hands a row over and returns at once; `created_at` is now unless the row says otherwise.
    // `handler` (only from the writer's own thread) hears of the row's fate on this thread, while
    // `context` lives.
    void write(NewLanResult row, const Origin& origin, QObject* context = nullptr,
               OutcomeHandler handler = {});
    void writeInternet(NewInternetResult row, const Origin& origin, QObject* context = nullptr,
                       OutcomeHandler handler = {});

    // Rows that were handed over and never written, and why the first of them was not.
    struct Losses {
        int count = 0;
        QString reason;
    };

    // Gives the waiting rows one last try of at most `closeBudget`, drops what is left and ends
    // the worker. Later rows are dropped. Safe to call twice. Answers every loss since the
    // start, those at close included.
    Losses close();

    const QString& path() const { return _path; }
    // Rows not yet written (waiting or being written).
    int pending() const;
    Losses losses() const;

signals:
    void written();
    // A row was dropped; on the writer's own thread, in the words of the failure.
    void lost(const QString& reason);

private:
    using Row = NewHistoryRow;
    struct Job {
        quint64 id = 0;
        Row row;
        Origin origin;
        bool wantsReport = false;  // someone listens for its outcome
        bool toldWaiting = false;
    };
    struct Report {
        quint64 id;
        Outcome outcome;
    };
    struct Listener {
        QPointer<QObject> context;
        bool hasContext = false;
        OutcomeHandler handler;
    };

    void _enqueue(Row row, const Origin& origin, QObject* context, OutcomeHandler handler);
    void _run();
    // Writes waiting rows in order until the queue is empty (true) or the file is busy (false,
    // with the busy error in `busy`).
    // Each pass writes the waiting rows in transactions of many rows, so that the worker keeps up
    // with a busy server; a batch the file refuses for another reason than a lock is tried again
    // one row at a time, so that one bad row costs only itself.
    bool _pass(HistoryStore& store, std::vector<Report>& reports, bool& anyWritten, QString& busy);
    // Takes the next batch off the queue.
    std::vector<Job> _takeBatch();
    // Puts a batch back at the head of the queue, as far as it fits; `busy`: the file refused
    // it for a lock, which its listeners hear as waiting.
    void _putBack(std::vector<Job> batch, std::vector<Report>& reports, bool busy);
    void _noteLoss(const QString& reason);
    void _post(std::vector<Report> reports, bool anyWritten);
    void _deliver(const std::vector<Report>& reports, bool anyWritten,
                  const QStringList& lostReasons);

    const QString _path;
    const Settings _settings;

    mutable std::mutex _mutex;  // guards everything below up to _worker
    std::condition_variable _wake;
    std::deque<Job> _queue;
    int _inFlight = 0;
    bool _newRows = false;
    bool _closing = false;
    bool _closed = false;
    quint64 _nextId = 1;
    Losses _losses;
    QStringList _unreportedLosses;  // reasons not yet told through lost()

    int _singleRowsLeft = 0;  // the worker's own: rows to write one at a time
    std::thread _worker;
    QHash<quint64, Listener> _listeners;  // the writer's own thread only
};

}  // namespace tarvik
