#include "history/history_store.h"

#include "core/private_files.h"

#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tarvik {

namespace {

constexpr int kRecentDlCount = 20;

const char* const kCreateResults =
    "CREATE TABLE IF NOT EXISTS results ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "direction TEXT NOT NULL CHECK (direction IN ('sent','received')), "
    "peer_name TEXT NOT NULL, "
    "peer_kind TEXT NOT NULL CHECK (peer_kind IN ('app','browser')), "
    "my_role TEXT NOT NULL CHECK (my_role IN ('client','server')), "
    "dl_mbps REAL NOT NULL, "
    "ul_mbps REAL NOT NULL, "
    "ping_ms REAL NOT NULL, "
    "jitter_ms REAL NOT NULL, "
    "network_type TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, "
    "network_id TEXT)";

const char* const kCreateInternetResults =
    "CREATE TABLE IF NOT EXISTS internet_results ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "dl_mbps REAL NOT NULL, "
    "ul_mbps REAL NOT NULL, "
    "ping_ms REAL NOT NULL, "
    "jitter_ms REAL NOT NULL, "
    "bloat_ms REAL, "
    "grade TEXT, "
    "network_type TEXT NOT NULL, "
    "network_id TEXT, "
    "created_at INTEGER NOT NULL)";

// Columns added since the first schema, by table.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* definition;
};
constexpr AddedColumn kAddedColumns[] = {
    {"results", "network_id", "TEXT"},
    {"internet_results", "jitter_ms_known", "INTEGER NOT NULL DEFAULT 1"},
    {"results", "same_host", "INTEGER NOT NULL DEFAULT 0"},
    // This device's own link type when it wrote the row; none in rows from before it was kept.
    {"results", "own_network_type", "TEXT"},
    // Who the peer was: its device id (when it sent one) and its address.
    {"results", "peer_id", "TEXT"},
    {"results", "peer_address", "TEXT"},
    // Latency under load of the run (median per phase), the latency the worse load added, its
    // grade and the responsiveness; none in rows from before it was measured and in rows a
    // browser or an older peer posted.
    {"results", "latency_idle_ms", "REAL"},
    {"results", "latency_download_ms", "REAL"},
    {"results", "latency_upload_ms", "REAL"},
    {"results", "bloat_ms", "REAL"},
    {"results", "grade", "TEXT"},
    {"results", "rpm", "REAL"},
};

const char* const kResultColumns =
    "direction, peer_name, peer_kind, my_role, dl_mbps, ul_mbps, ping_ms, jitter_ms, "
    "network_type, network_id, same_host, created_at, own_network_type, peer_id, peer_address, "
    "latency_idle_ms, latency_download_ms, latency_upload_ms, bloat_ms, grade, rpm";
constexpr int kResultColumnCount = 21;

// What groups a row with others of the same peer: its device id; a browser's address (browsers
// have no id); else its name, as before ids were kept.
const char* const kPeerKey =
    "CASE WHEN peer_id IS NOT NULL THEN 'id:' || peer_id "
    "WHEN peer_kind = 'browser' AND peer_address IS NOT NULL THEN 'browser:' || peer_address "
    "ELSE 'name:' || peer_name END";

bool hasColumn(SQLite::Database& db, const char* table, const char* column) {
    SQLite::Statement info(db, std::string("PRAGMA table_info(") + table + ")");
    while (info.executeStep()) {
        if (info.getColumn(1).getString() == column) {
            return true;
        }
    }
    return false;
}

// Brings a file of any older version to the current shape. Every step checks what is there
// first: a file whose version number was lost or reset still has its tables and columns.
void upgradeSchema(SQLite::Database& db) {
    db.exec(kCreateResults);
    db.exec(kCreateInternetResults);
    for (const AddedColumn& added : kAddedColumns) {
        if (!hasColumn(db, added.table, added.column)) {
            db.exec(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column +
                    " " + added.definition);
        }
    }
}

// The tables a history file of Tarvik's holds, besides SQLite's own (sqlite_*). A file with any
// other is another program's database, reached through a link or a wrong path, and is left
// alone rather than given Tarvik's tables and version.
const char* const kTarvikTables[] = {"results", "internet_results"};

void refuseForeignTables(SQLite::Database& db) {
    SQLite::Statement tables(db,
                             "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    std::string foreign;
    int count = 0;
    while (tables.executeStep()) {
        const std::string name = tables.getColumn(0).getString();
        const bool known = name.rfind("sqlite_", 0) == 0 ||
                           std::find(std::begin(kTarvikTables), std::end(kTarvikTables), name) !=
                               std::end(kTarvikTables);
        if (!known && count++ < 3) {
            foreign += (foreign.empty() ? "" : ", ") + name;
        }
    }
    if (count > 0) {
        // Said after the file's path by whoever shows it, as the other reasons are.
        throw std::runtime_error("it holds tables that are not Tarvik's (" + foreign +
                                 (count > 3 ? ", ..." : "") +
                                 "), so it looks like another program's database and Tarvik "
                                 "leaves it alone");
    }
}

// A new history file is the user's alone (mode 0600, in folders of mode 0700); a link to a file
// is followed, a link to nothing is refused rather than have SQLite create its target.
void preparePrivateFile(const QString& path) {
    if (const std::optional<QString> refusal = danglingLinkRefusal(path)) {
        throw std::runtime_error(refusal->toStdString());
    }
    makePrivateFolders(QFileInfo(path).absolutePath());
    createPrivateFile(path);
}

QString textOf(const SQLite::Column& column) {
    return QString::fromStdString(column.getString());
}

std::optional<QString> optionalText(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return textOf(column);
}

std::optional<double> optionalReal(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getDouble();
}

QDateTime localTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms);
}

// A row selected with kResultColumns.
HistoryEntry entryFrom(SQLite::Statement& row) {
    HistoryEntry e;
    e.direction = textOf(row.getColumn(0));
    e.peerName = textOf(row.getColumn(1));
    e.peerKind = textOf(row.getColumn(2));
    e.myRole = textOf(row.getColumn(3));
    e.dlMbps = row.getColumn(4).getDouble();
    e.ulMbps = row.getColumn(5).getDouble();
    e.pingMs = row.getColumn(6).getDouble();
    e.jitterMs = row.getColumn(7).getDouble();
    e.networkType = textOf(row.getColumn(8));
    e.networkId = optionalText(row.getColumn(9));
    e.sameHost = !row.getColumn(10).isNull() && row.getColumn(10).getInt64() == 1;
    e.createdAt = localTime(row.getColumn(11).getInt64());
    e.ownNetworkType = optionalText(row.getColumn(12));
    e.peerId = optionalText(row.getColumn(13));
    e.peerAddress = optionalText(row.getColumn(14));
    e.latencyIdleMs = optionalReal(row.getColumn(15));
    e.latencyDownloadMs = optionalReal(row.getColumn(16));
    e.latencyUploadMs = optionalReal(row.getColumn(17));
    e.bloatMs = optionalReal(row.getColumn(18));
    e.grade = optionalText(row.getColumn(19));
    e.rpm = optionalReal(row.getColumn(20));
    return e;
}

void bindOptional(SQLite::Statement& statement, int index, const std::optional<QString>& value) {
    if (value) {
        statement.bind(index, value->toStdString());
    } else {
        statement.bind(index);
    }
}

void bindOptional(SQLite::Statement& statement, int index, const std::optional<double>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bind(index);
    }
}

void pruneNewest(SQLite::Database& db, const char* table) {
    SQLite::Statement statement(db, std::string("DELETE FROM ") + table +
                                        " WHERE id NOT IN (SELECT id FROM " + table +
                                        " ORDER BY id DESC LIMIT ?)");
    statement.bind(1, HistoryStore::kMaxRows);
    statement.exec();
}

struct PeerRows {
    qint64 count = 0;
    qint64 latestId = 0;
};

// How many rows each peer keeps so that all keep at most `limit`: as if the oldest row of the
// peer holding the most were removed, one at a time, until the rest fit. Every peer then keeps
// its newest rows up to `level`, and the peers cut to it whose latest row is at least
// `bonusFrom` one more (the room left at that level, given to the most recent first).
struct TrimLevel {
    qint64 level = 0;
    qint64 bonusFrom = std::numeric_limits<qint64>::max();
};

TrimLevel trimLevel(const std::vector<PeerRows>& peers, qint64 limit) {
    const auto keptUnder = [&peers](qint64 level) {
        qint64 total = 0;
        for (const PeerRows& peer : peers) {
            total += std::min(peer.count, level);
        }
        return total;
    };
    TrimLevel trim;
    qint64 high = limit;
    while (trim.level < high) {  // the highest level at which everything fits
        const qint64 mid = (trim.level + high + 1) / 2;
        if (keptUnder(mid) <= limit) {
            trim.level = mid;
        } else {
            high = mid - 1;
        }
    }
    std::vector<qint64> cutLatest;
    for (const PeerRows& peer : peers) {
        if (peer.count > trim.level) {
            cutLatest.push_back(peer.latestId);
        }
    }
    const qint64 room = limit - keptUnder(trim.level);
    if (room > 0 && !cutLatest.empty()) {
        std::sort(cutLatest.begin(), cutLatest.end(), std::greater<>());
        trim.bonusFrom = cutLatest[static_cast<std::size_t>(
            std::min<qint64>(room, static_cast<qint64>(cutLatest.size())) - 1)];
    }
    return trim;
}

void prunePerPeer(SQLite::Database& db) {
    if (db.execAndGet("SELECT COUNT(*) FROM results").getInt64() <= HistoryStore::kMaxRows) {
        return;
    }
    std::vector<PeerRows> peers;
    SQLite::Statement counts(
        db, std::string("SELECT COUNT(*), MAX(id) FROM results GROUP BY ") + kPeerKey);
    while (counts.executeStep()) {
        peers.push_back({counts.getColumn(0).getInt64(), counts.getColumn(1).getInt64()});
    }
    const TrimLevel trim = trimLevel(peers, HistoryStore::kMaxRows);
    // One statement, however many peers a file made elsewhere holds.
    SQLite::Statement remove(
        db, std::string("WITH keyed AS (SELECT id, ") + kPeerKey +
                " AS peer_key FROM results), "
                "stats AS (SELECT peer_key, COUNT(*) AS row_count, MAX(id) AS latest_id "
                "FROM keyed GROUP BY peer_key), "
                "ranked AS (SELECT id, peer_key, ROW_NUMBER() OVER (PARTITION BY peer_key "
                "ORDER BY id DESC) AS row_rank FROM keyed) "
                "DELETE FROM results WHERE id IN (SELECT ranked.id FROM ranked JOIN stats "
                "USING (peer_key) WHERE row_rank > MIN(row_count, ?1) + CASE WHEN "
                "row_count > ?1 AND latest_id >= ?2 THEN 1 ELSE 0 END)");
    remove.bind(1, static_cast<int64_t>(trim.level));
    remove.bind(2, static_cast<int64_t>(trim.bonusFrom));
    remove.exec();
}

void prune(SQLite::Database& db, const char* table) {
    try {
        if (std::string_view(table) == "results") {
            prunePerPeer(db);
        } else {
            pruneNewest(db, table);
        }
    } catch (const std::exception& error) {
        throw HistoryPruneError(std::string("row written, trimming ") + table +
                                " failed: " + error.what());
    }
}

// The newest rows (?1 of them) as "keyed", each with its peer_key: the rows of one peer share
// one. A row without an id joins the one id seen under its name, if only one was: rows written
// before ids were kept, or by peers that send none, land on the card of the device they came
// from; two ids under one name leave such rows a card of their own.
const std::string kKeyedRecentRows =
    std::string(
        "recent AS (SELECT * FROM results ORDER BY id DESC LIMIT ?1), "
        "name_ids AS (SELECT peer_name AS id_name, MIN(peer_id) AS only_id "
        "FROM recent WHERE peer_id IS NOT NULL GROUP BY peer_name "
        "HAVING COUNT(DISTINCT peer_id) = 1), "
        "keyed AS (SELECT recent.*, CASE WHEN peer_id IS NULL AND only_id IS NOT "
        "NULL AND NOT (peer_kind = 'browser' AND peer_address IS NOT NULL) "
        "THEN 'id:' || only_id ELSE ") +
    kPeerKey + " END AS peer_key FROM recent LEFT JOIN name_ids ON peer_name = id_name)";

}  // namespace

HistoryStore::HistoryStore(QString path, MillisClock now, int busyTimeoutMs)
    : _path(std::move(path)), _now(std::move(now)), _busyTimeoutMs(busyTimeoutMs) {}

HistoryStore::~HistoryStore() = default;

QString HistoryStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/tarvik_history.db");
}

void HistoryStore::setBusyTimeout(int milliseconds) {
    _busyTimeoutMs = milliseconds;
    if (_db) {
        _db->setBusyTimeout(milliseconds);
    }
}

SQLite::Database& HistoryStore::_open() {
    if (_db) {
        return *_db;
    }
    preparePrivateFile(_path);
    auto db = std::make_unique<SQLite::Database>(_path.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db->setBusyTimeout(_busyTimeoutMs);
    // Reading the version is the first statement: a file that is not a database fails here,
    // before anything is written to it.
    const int version = db->execAndGet("PRAGMA user_version").getInt();
    if (version > kSchemaVersion) {
        // Said after the file's path by whoever shows it: no path or class name here.
        throw std::runtime_error("it was written by a newer version of Tarvik (schema version " +
                                 std::to_string(version) + "; this version reads up to " +
                                 std::to_string(kSchemaVersion) + ")");
    }
    refuseForeignTables(*db);
    if (version < kSchemaVersion) {
        SQLite::Transaction transaction(*db);
        upgradeSchema(*db);
        db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        transaction.commit();
    }
    _db = std::move(db);
    return *_db;
}

void HistoryStore::insert(const NewLanResult& r) {
    insertAll({r});
}

void HistoryStore::insertInternet(const NewInternetResult& r) {
    insertAll({r});
}

namespace {

void bindRow(SQLite::Statement& statement, const NewLanResult& r, qint64 now) {
    statement.bind(1, r.direction.toStdString());
    statement.bind(2, r.peerName.toStdString());
    statement.bind(3, r.peerKind.toStdString());
    statement.bind(4, r.myRole.toStdString());
    statement.bind(5, r.dlMbps);
    statement.bind(6, r.ulMbps);
    statement.bind(7, r.pingMs);
    statement.bind(8, r.jitterMs);
    statement.bind(9, r.networkType.toStdString());
    bindOptional(statement, 10, r.networkId);
    statement.bind(11, r.sameHost ? 1 : 0);
    statement.bind(12, static_cast<int64_t>(r.createdAtMs.value_or(now)));
    bindOptional(statement, 13, r.ownNetworkType);
    bindOptional(statement, 14, r.peerId);
    bindOptional(statement, 15, r.peerAddress);
    bindOptional(statement, 16, r.latencyIdleMs);
    bindOptional(statement, 17, r.latencyDownloadMs);
    bindOptional(statement, 18, r.latencyUploadMs);
    bindOptional(statement, 19, r.bloatMs);
    bindOptional(statement, 20, r.grade);
    bindOptional(statement, 21, r.rpm);
}

void bindRow(SQLite::Statement& statement, const NewInternetResult& r, qint64 now) {
    statement.bind(1, r.dlMbps);
    statement.bind(2, r.ulMbps);
    statement.bind(3, r.pingMs);
    statement.bind(4, r.jitterMs.value_or(0.0));
    statement.bind(5, r.jitterMs ? 1 : 0);
    bindOptional(statement, 6, r.bloatMs);
    bindOptional(statement, 7, r.grade);
    statement.bind(8, r.networkType.toStdString());
    bindOptional(statement, 9, r.networkId);
    statement.bind(10, static_cast<int64_t>(r.createdAtMs.value_or(now)));
}

}  // namespace

NewLanResult NewLanResult::withLatency(const std::optional<LatencyUnderLoadSummary>& latency,
                                       std::optional<double> rpmFigure) const {
    NewLanResult row = *this;
    if (latency) {
        row.latencyIdleMs = latency->idle;
        row.latencyDownloadMs = latency->download;
        row.latencyUploadMs = latency->upload;
        row.bloatMs = latency->bloat;
        row.grade = latency->grade ? std::optional(gradeLetter(*latency->grade)) : std::nullopt;
    }
    row.rpm = rpmFigure;
    return row;
}

void HistoryStore::insertAll(const std::vector<NewHistoryRow>& rows) {
    if (rows.empty()) {
        return;
    }
    SQLite::Database& db = _open();
    // The write lock is taken at the start, so a busy file fails before anything is done.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Each statement is prepared only when a row needs it: a table that cannot take rows (a
    // damaged file) then fails only the rows meant for it.
    std::optional<SQLite::Statement> lan;
    std::optional<SQLite::Statement> internet;
    bool anyLan = false;
    bool anyInternet = false;
    const qint64 now = _now();
    for (const NewHistoryRow& row : rows) {
        const bool isLan = std::holds_alternative<NewLanResult>(row);
        if (isLan && !lan) {
            lan.emplace(
                db, std::string("INSERT INTO results (") + kResultColumns +
                        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        } else if (!isLan && !internet) {
            internet.emplace(db,
                             "INSERT INTO internet_results (dl_mbps, ul_mbps, ping_ms, jitter_ms, "
                             "jitter_ms_known, bloat_ms, grade, network_type, network_id, "
                             "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        }
        SQLite::Statement& statement = isLan ? *lan : *internet;
        statement.reset();
        statement.clearBindings();
        std::visit([&](const auto& r) { bindRow(statement, r, now); }, row);
        statement.exec();
        (isLan ? anyLan : anyInternet) = true;
    }
    std::optional<HistoryPruneError> pruneFailure;
    try {
        if (anyLan) {
            prune(db, "results");
        }
        if (anyInternet) {
            prune(db, "internet_results");
        }
    } catch (const HistoryPruneError& error) {
        pruneFailure = error;  // the rows stay; the next write trims
    }
    transaction.commit();
    if (pruneFailure) {
        throw *pruneFailure;
    }
}

void HistoryStore::checkWritable() {
    SQLite::Database& db = _open();
    // Taking the write lock is refused on a read-only file; nothing is written before the
    // rollback.
    db.exec("BEGIN IMMEDIATE");
    db.exec("ROLLBACK");
}

QList<HistoryEntry> HistoryStore::allEntries(int limit) {
    SQLite::Statement query(_open(), std::string("SELECT ") + kResultColumns +
                                         " FROM results ORDER BY id DESC LIMIT ?");
    query.bind(1, limit);
    QList<HistoryEntry> entries;
    while (query.executeStep()) {
        entries.append(entryFrom(query));
    }
    return entries;
}

QList<InternetHistoryEntry> HistoryStore::internetEntries() {
    SQLite::Statement query(_open(),
                            "SELECT dl_mbps, ul_mbps, ping_ms, jitter_ms, jitter_ms_known, "
                            "bloat_ms, grade, network_type, network_id, created_at "
                            "FROM internet_results ORDER BY id DESC LIMIT ?");
    query.bind(1, kMaxRows);
    QList<InternetHistoryEntry> entries;
    while (query.executeStep()) {
        InternetHistoryEntry e;
        e.dlMbps = query.getColumn(0).getDouble();
        e.ulMbps = query.getColumn(1).getDouble();
        e.pingMs = query.getColumn(2).getDouble();
        const SQLite::Column known = query.getColumn(4);
        if (known.isNull() || known.getInt64() != 0) {
            e.jitterMs = query.getColumn(3).getDouble();
        }
        e.bloatMs = optionalReal(query.getColumn(5));
        e.grade = optionalText(query.getColumn(6));
        e.networkType = textOf(query.getColumn(7));
        e.networkId = optionalText(query.getColumn(8));
        e.createdAt = localTime(query.getColumn(9).getInt64());
        entries.append(e);
    }
    return entries;
}

QList<PeerSummary> HistoryStore::peerSummaries() {
    // One query over the newest rows only: the program keeps kMaxRows, a file made elsewhere may
    // hold any number, and reading it must not grow with it. Each peer comes with its newest
    // rows, the first of them its latest, newest activity first.
    SQLite::Statement query(
        _open(),
        std::string("WITH ") + kKeyedRecentRows +
            ", peers AS (SELECT peer_key AS group_key, COUNT(*) AS test_count, "
            "MAX(dl_mbps) AS best_dl, MAX(ul_mbps) AS best_ul, MAX(id) AS latest_id "
            "FROM keyed GROUP BY peer_key ORDER BY latest_id DESC LIMIT ?2), "
            "ranked AS (SELECT keyed.*, ROW_NUMBER() OVER (PARTITION BY peer_key "
            "ORDER BY id DESC) AS row_rank FROM keyed JOIN peers ON peer_key = group_key) "
            "SELECT " +
            kResultColumns +
            ", test_count, best_dl, best_ul, peer_key FROM ranked JOIN peers "
            "ON peer_key = group_key WHERE row_rank <= ?3 ORDER BY latest_id DESC, id DESC");
    query.bind(1, kMaxReadRows);
    query.bind(2, kMaxPeers);
    query.bind(3, kRecentDlCount);
    constexpr int kAggregates = kResultColumnCount;  // the first column after kResultColumns
    QList<PeerSummary> summaries;
    QHash<QString, int> namesSeen;
    while (query.executeStep()) {
        const QString key = textOf(query.getColumn(kAggregates + 3));
        if (summaries.isEmpty() || summaries.last().peerKey != key) {
            PeerSummary summary;
            summary.peerKey = key;
            summary.latest = entryFrom(query);
            summary.peerName = summary.latest.peerName;
            summary.testCount = query.getColumn(kAggregates).getInt();
            summary.bestDl = query.getColumn(kAggregates + 1).getDouble();
            summary.bestUl = query.getColumn(kAggregates + 2).getDouble();
            ++namesSeen[summary.peerName];
            summaries.append(summary);
        }
        summaries.last().recentDl.append(query.getColumn(4).getDouble());
    }
    for (PeerSummary& summary : summaries) {
        summary.nameShared = namesSeen.value(summary.peerName) > 1;
    }
    return summaries;
}

QList<HistoryEntry> HistoryStore::peerEntries(const QString& peerKey) {
    SQLite::Statement query(_open(), std::string("WITH ") + kKeyedRecentRows + " SELECT " +
                                         kResultColumns +
                                         " FROM keyed WHERE peer_key = ?2 ORDER BY id DESC "
                                         "LIMIT ?3");
    query.bind(1, kMaxReadRows);
    query.bind(2, peerKey.toStdString());
    query.bind(3, kMaxRows);
    QList<HistoryEntry> entries;
    while (query.executeStep()) {
        entries.append(entryFrom(query));
    }
    return entries;
}

void HistoryStore::close() {
    _db.reset();
}

}  // namespace tarvik
