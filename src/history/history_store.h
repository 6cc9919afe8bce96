#pragma once

#include "core/latency_under_load.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace SQLite {
class Database;
}

namespace tarvik {

// A LAN test result as read back from the history.
struct HistoryEntry {
    QString direction;  // "sent" or "received"
    QString peerName;
    QString peerKind;  // "app" or "browser"
    QString myRole;    // "client" or "server"
    double dlMbps = 0;
    double ulMbps = 0;
    double pingMs = 0;
    double jitterMs = 0;
    // As the writer of the row saw it: the server's link for rows this device recorded as a
    // client, this device's own for rows it recorded as the server.
    QString networkType;
    std::optional<QString> networkId;
    bool sameHost = false;
    QDateTime createdAt;  // local time
    // This device's own link type when it recorded the row; none in rows older than that.
    std::optional<QString> ownNetworkType;
    // The peer's device id and address as this device saw them; none in rows older than that,
    // and no id from browsers and older peers.
    std::optional<QString> peerId;
    std::optional<QString> peerAddress;
    // Latency under load (ms, median idle and under each load), what the worse load added, its
    // grade letter and the responsiveness in round trips per minute; none in rows older than
    // that and in rows of runs that did not measure it.
    std::optional<double> latencyIdleMs;
    std::optional<double> latencyDownloadMs;
    std::optional<double> latencyUploadMs;
    std::optional<double> bloatMs;
    std::optional<QString> grade;
    std::optional<double> rpm;
};

// An internet test result as read back from the history.
struct InternetHistoryEntry {
    double dlMbps = 0;
    double ulMbps = 0;
    double pingMs = 0;
    std::optional<double> jitterMs;
    std::optional<double> bloatMs;
    std::optional<QString> grade;
    QString networkType;
    std::optional<QString> networkId;
    QDateTime createdAt;
};

// Everything about one peer: a device id where its rows have one (older rows without one join
// the one id seen under their name), a browser's address, else a name.
struct PeerSummary {
    QString peerKey;   // what groups its rows: "id:…", "browser:…" or "name:…"
    QString peerName;  // the newest name it was seen under
    // Another peer of the list goes by the same newest name: the card shows the address too.
    bool nameShared = false;
    int testCount = 0;
    HistoryEntry latest;
    double bestDl = 0;
    double bestUl = 0;
    QList<double> recentDl;  // newest first, at most 20
};

// What insert() records.
struct NewLanResult {
    QString direction;
    QString myRole;
    QString peerName;
    QString peerKind;
    double dlMbps = 0;
    double ulMbps = 0;
    double pingMs = 0;
    double jitterMs = 0;
    QString networkType;
    std::optional<QString> networkId;
    bool sameHost = false;
    // When it was measured, in milliseconds since the epoch; none: the moment it is written.
    std::optional<qint64> createdAtMs;
    std::optional<QString> ownNetworkType;  // this device's own link type
    std::optional<QString> peerId;          // the peer's device id, when it sent one
    std::optional<QString> peerAddress;     // the peer's address, in its plain form
    // As in HistoryEntry.
    std::optional<double> latencyIdleMs;
    std::optional<double> latencyDownloadMs;
    std::optional<double> latencyUploadMs;
    std::optional<double> bloatMs;
    std::optional<QString> grade;
    std::optional<double> rpm;

    // This row with a run's latency under load and responsiveness, as the row keeps them.
    NewLanResult withLatency(const std::optional<LatencyUnderLoadSummary>& latency,
                             std::optional<double> rpmFigure) const;
};

// What insertInternet() records.
struct NewInternetResult {
    double dlMbps = 0;
    double ulMbps = 0;
    double pingMs = 0;
    std::optional<double> jitterMs;
    std::optional<double> bloatMs;
    std::optional<QString> grade;
    QString networkType;
    std::optional<QString> networkId;
    std::optional<qint64> createdAtMs;  // as in NewLanResult
};

// One row of either table, for insertAll().
using NewHistoryRow = std::variant<NewLanResult, NewInternetResult>;

// Thrown by insert(), insertInternet() and insertAll() when the rows went in but trimming the table
// to its newest rows failed: the rows must not be written again. The next insert trims the table.
class HistoryPruneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every LAN and internet result in one SQLite file, each table kept to 500 rows: the internet
// table its newest, the LAN table the newest of each peer (a trim takes the oldest rows of the
// peer that holds the most, so one busy peer cannot push the others out).
// Opens the file on first use; failures (a file that is no database, a newer schema, a refused
// row) are thrown to the caller and nothing is overwritten.
class HistoryStore {
public:
    static constexpr int kSchemaVersion = 7;
    static constexpr int kMaxRows = 500;
    // What peerSummaries() reads of a file larger than the program writes: the newest rows, and
    // of their peers the most recently seen.
    static constexpr int kMaxReadRows = 4 * kMaxRows;
    static constexpr int kMaxPeers = kMaxRows;
    // How long a statement waits for another connection's lock before it fails as busy.
    static constexpr int kDefaultBusyTimeoutMs = 5000;

    using MillisClock = std::function<qint64()>;

    explicit HistoryStore(QString path = defaultPath(),
                          MillisClock now = &QDateTime::currentMSecsSinceEpoch,
                          int busyTimeoutMs = kDefaultBusyTimeoutMs);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // "tarvik_history.db" in the per-user application data directory.
    static QString defaultPath();
    const QString& path() const { return _path; }
    // Applies to the open connection and to every later one.
    void setBusyTimeout(int milliseconds);

    void insert(const NewLanResult& result);
    void insertInternet(const NewInternetResult& result);
    // Every row in one transaction, in order, each table trimmed once at the end: all go in or
    // none does (a busy file, a refused row), so a caller may hand the same rows over again.
    void insertAll(const std::vector<NewHistoryRow>& rows);
    // Throws, as a write would, when rows cannot be written to the file now (it cannot be
    // opened or made, it is no database or of a newer schema, or it is read-only); writes
    // nothing.
    void checkWritable();
    QList<HistoryEntry> allEntries(int limit = 200);
    QList<InternetHistoryEntry> internetEntries();
    // Every peer of the newest kMaxReadRows rows (at most kMaxPeers, newest activity first),
    // each with its newest rows; grouped by device id, a browser's address, else name.
    QList<PeerSummary> peerSummaries();
    // The newest rows (at most kMaxRows) of the peer that peerSummaries() named `peerKey`,
    // newest first.
    QList<HistoryEntry> peerEntries(const QString& peerKey);
    // Closes the file; the next operation opens it again.
    void close();
    bool isOpen() const { return _db != nullptr; }

private:
    SQLite::Database& _open();

    const QString _path;
    const MillisClock _now;
    int _busyTimeoutMs;
    std::unique_ptr<SQLite::Database> _db;
};

}  // namespace tarvik
