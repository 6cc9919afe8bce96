#include "history/history_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }

    QString path() const { return _dir.filePath(QStringLiteral("tarvik_history.db")); }

    HistoryStore& store() {
        if (!_store) {
            _store = std::make_unique<HistoryStore>(path(), [this] { return ++_clock; });
        }
        return *_store;
    }

    static NewLanResult lan(const QString& peer, double dl = 100) {
        return {.direction = "sent",
                .myRole = "client",
                .peerName = peer,
                .peerKind = "app",
                .dlMbps = dl,
                .ulMbps = dl / 2,
                .pingMs = 1.5,
                .jitterMs = 0.25,
                .networkType = "wifi",
                .networkId = QStringLiteral("192.168.1.0/24")};
    }

    QStringList columns(const char* table) {
        SQLite::Database db(path().toStdString());
        SQLite::Statement info(db, std::string("PRAGMA table_info(") + table + ")");
        QStringList names;
        while (info.executeStep()) {
            names.append(QString::fromStdString(info.getColumn(1).getString()));
        }
        return names;
    }

    qint64 _clock = 1'700'000'000'000;

private:
    QTemporaryDir _dir;
    std::unique_ptr<HistoryStore> _store;
};

const QStringList kResultColumns{"id",
                                 "direction",
                                 "peer_name",
                                 "peer_kind",
                                 "my_role",
                                 "dl_mbps",
                                 "ul_mbps",
                                 "ping_ms",
                                 "jitter_ms",
                                 "network_type",
                                 "created_at",
                                 "network_id",
                                 "same_host",
                                 "own_network_type",
                                 "peer_id",
                                 "peer_address",
                                 "latency_idle_ms",
                                 "latency_download_ms",
                                 "latency_upload_ms",
                                 "bloat_ms",
                                 "grade",
                                 "rpm"};
const QStringList kInternetColumns{"id",         "dl_mbps",    "ul_mbps",        "ping_ms",
                                   "jitter_ms",  "bloat_ms",   "grade",          "network_type",
                                   "network_id", "created_at", "jitter_ms_known"};

TEST_F(HistoryStoreTest, FreshDatabaseHasBothTablesInColumnOrderAtVersionSeven) {
    EXPECT_TRUE(store().allEntries().isEmpty());
    EXPECT_EQ(columns("results"), kResultColumns);
    EXPECT_EQ(columns("internet_results"), kInternetColumns);
    SQLite::Database db(path().toStdString());
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 7);
}

TEST_F(HistoryStoreTest, RoundTripsEveryFieldAndLimitsNewestFirst) {
    store().insert(lan("A", 10));
    NewLanResult received = lan("B", 20);
    received.direction = "received";
    received.myRole = "server";
    received.peerKind = "browser";
    received.networkId.reset();
    received.sameHost = true;
    received.ownNetworkType = QStringLiteral("ethernet");
    LatencyUnderLoadSummary latency{.idle = 0.5,
                                    .download = 3.25,
                                    .upload = 64.5,
                                    .bloat = 64.0,
                                    .worstPhase = LoadPhase::upload,
                                    .grade = BufferbloatGrade::c};
    store().insert(received.withLatency(latency, 912.5));

    const QList<HistoryEntry> all = store().allEntries();
    ASSERT_EQ(all.size(), 2);
    const HistoryEntry& newest = all[0];
    EXPECT_EQ(newest.direction, "received");
    EXPECT_EQ(newest.peerName, "B");
    EXPECT_EQ(newest.peerKind, "browser");
    EXPECT_EQ(newest.myRole, "server");
    EXPECT_DOUBLE_EQ(newest.dlMbps, 20);
    EXPECT_DOUBLE_EQ(newest.ulMbps, 10);
    EXPECT_DOUBLE_EQ(newest.pingMs, 1.5);
    EXPECT_DOUBLE_EQ(newest.jitterMs, 0.25);
    EXPECT_EQ(newest.networkType, "wifi");
    EXPECT_EQ(newest.networkId, std::nullopt);
    EXPECT_TRUE(newest.sameHost);
    EXPECT_EQ(newest.ownNetworkType, QStringLiteral("ethernet"));
    EXPECT_EQ(all[1].ownNetworkType, std::nullopt);
    EXPECT_EQ(newest.createdAt.toMSecsSinceEpoch(), _clock);
    EXPECT_EQ(newest.createdAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(all[1].networkId, QStringLiteral("192.168.1.0/24"));
    EXPECT_FALSE(all[1].sameHost);
    // Latency under load, its grade and responsiveness; none for the run that had none.
    EXPECT_EQ(newest.latencyIdleMs, 0.5);
    EXPECT_EQ(newest.latencyDownloadMs, 3.25);
    EXPECT_EQ(newest.latencyUploadMs, 64.5);
    EXPECT_EQ(newest.bloatMs, 64.0);
    EXPECT_EQ(newest.grade, QStringLiteral("C"));
    EXPECT_EQ(newest.rpm, 912.5);
    EXPECT_EQ(all[1].latencyUploadMs, std::nullopt);
    EXPECT_EQ(all[1].grade, std::nullopt);
    EXPECT_EQ(all[1].rpm, std::nullopt);

    ASSERT_EQ(store().allEntries(1).size(), 1);
    EXPECT_EQ(store().allEntries(1)[0].peerName, "B");
}

TEST_F(HistoryStoreTest, InternetResultsKeepAnUnmeasuredJitterApart) {
    store().insertInternet({.dlMbps = 300,
                            .ulMbps = 40,
                            .pingMs = 12,
                            .jitterMs = 2.5,
                            .bloatMs = 35,
                            .grade = QStringLiteral("B"),
                            .networkType = "ethernet",
                            .networkId = QStringLiteral("10.0.0.0/24")});
    store().insertInternet({.dlMbps = 1, .ulMbps = 2, .pingMs = 3, .networkType = "wifi"});
    const QList<InternetHistoryEntry> all = store().internetEntries();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].jitterMs, std::nullopt);
    EXPECT_EQ(all[0].bloatMs, std::nullopt);
    EXPECT_EQ(all[0].grade, std::nullopt);
    EXPECT_EQ(all[1].jitterMs, 2.5);
    EXPECT_EQ(all[1].bloatMs, 35.0);
    EXPECT_EQ(all[1].grade, QStringLiteral("B"));
    EXPECT_EQ(all[1].networkId, QStringLiteral("10.0.0.0/24"));

    SQLite::Database db(path().toStdString());
    SQLite::Statement raw(db,
                          "SELECT jitter_ms, jitter_ms_known FROM internet_results ORDER BY id");
    ASSERT_TRUE(raw.executeStep());
    EXPECT_EQ(raw.getColumn(1).getInt(), 1);
    ASSERT_TRUE(raw.executeStep());
    EXPECT_EQ(raw.getColumn(0).getDouble(), 0.0);
    EXPECT_EQ(raw.getColumn(1).getInt(), 0);
}

TEST_F(HistoryStoreTest, PrunesEachTableTo500) {
    store().insertInternet({.dlMbps = 1, .ulMbps = 1, .pingMs = 1, .networkType = "wifi"});
    for (int i = 0; i < 501; ++i) {
        store().insert(lan(QStringLiteral("p%1").arg(i)));
    }
    const QList<HistoryEntry> all = store().allEntries(1000);
    ASSERT_EQ(all.size(), 500);
    EXPECT_EQ(all.front().peerName, "p500");
    EXPECT_EQ(all.back().peerName, "p1");  // p0 is gone
    EXPECT_EQ(store().internetEntries().size(), 1);
}

TEST_F(HistoryStoreTest, PeerSummariesOrderCountsLatestAndRecentDownloads) {
    store().insert(lan("A", 10));
    store().insert(lan("A", 30));
    store().insert(lan("B", 5));
    QList<PeerSummary> summaries = store().peerSummaries();
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries[0].peerName, "B");
    EXPECT_EQ(summaries[1].peerName, "A");
    EXPECT_EQ(summaries[1].testCount, 2);
    EXPECT_DOUBLE_EQ(summaries[1].latest.dlMbps, 30);
    EXPECT_DOUBLE_EQ(summaries[1].bestDl, 30);
    EXPECT_DOUBLE_EQ(summaries[1].bestUl, 15);
    EXPECT_EQ(summaries[1].recentDl, (QList<double>{30, 10}));

    for (int i = 1; i <= 25; ++i) {
        store().insert(lan("A", i));
    }
    summaries = store().peerSummaries();
    EXPECT_EQ(summaries[0].peerName, "A");
    EXPECT_EQ(summaries[0].testCount, 27);
    ASSERT_EQ(summaries[0].recentDl.size(), 20);
    EXPECT_DOUBLE_EQ(summaries[0].recentDl.front(), 25);
    EXPECT_DOUBLE_EQ(summaries[0].recentDl.back(), 6);
}

TEST_F(HistoryStoreTest, RowsOutsideTheConstraintsAreRefused) {
    NewLanResult robot = lan("R");
    robot.peerKind = "robot";
    EXPECT_THROW(store().insert(robot), SQLite::Exception);
    NewLanResult sideways = lan("S");
    sideways.direction = "sideways";
    EXPECT_THROW(store().insert(sideways), SQLite::Exception);
    EXPECT_TRUE(store().allEntries().isEmpty());
}

TEST_F(HistoryStoreTest, ValuesAreBoundNeverSpliced) {
    store().insert(lan("x'); DROP TABLE results; --"));
    ASSERT_EQ(store().allEntries().size(), 1);
    EXPECT_EQ(store().peerSummaries()[0].peerName, "x'); DROP TABLE results; --");
}

TEST_F(HistoryStoreTest, CloseAndReopenOnTheNextCall) {
    store().insert(lan("A"));
    EXPECT_TRUE(store().isOpen());
    store().close();
    EXPECT_FALSE(store().isOpen());
    EXPECT_EQ(store().allEntries().size(), 1);
    EXPECT_TRUE(store().isOpen());
}

TEST_F(HistoryStoreTest, AFileThatIsNoDatabaseIsReportedAndLeftAlone) {
    const QByteArray content = "these are someone's notes, not a database\n";
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    EXPECT_THROW(store().allEntries(), SQLite::Exception);
    EXPECT_THROW(store().insert(lan("A")), SQLite::Exception);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
}

TEST_F(HistoryStoreTest, ANewerSchemaIsRefusedAndLeftAlone) {
    {
        SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE results (id INTEGER PRIMARY KEY, future TEXT)");
        db.exec("INSERT INTO results (future) VALUES ('kept')");
        db.exec("PRAGMA user_version = 8");
    }
    try {
        store().allEntries();
        FAIL() << "a version-8 database was opened";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains("schema version 8"));
    }
    SQLite::Database db(path().toStdString());
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 8);
    EXPECT_EQ(db.execAndGet("SELECT future FROM results").getString(), "kept");
}

// Databases as earlier versions of the program left them.
struct OldSchema {
    int version;
    std::vector<const char*> statements;
};

TEST_F(HistoryStoreTest, UpgradesEveryOlderVersionKeepingItsRows) {
    const char* v1Results =
        "CREATE TABLE results (id INTEGER PRIMARY KEY AUTOINCREMENT, direction TEXT NOT NULL "
        "CHECK (direction IN ('sent','received')), peer_name TEXT NOT NULL, peer_kind TEXT NOT "
        "NULL CHECK (peer_kind IN ('app','browser')), my_role TEXT NOT NULL CHECK (my_role IN "
        "('client','server')), dl_mbps REAL NOT NULL, ul_mbps REAL NOT NULL, ping_ms REAL NOT "
        "NULL, jitter_ms REAL NOT NULL, network_type TEXT NOT NULL, created_at INTEGER NOT NULL)";
    const char* oldRow =
        "INSERT INTO results (direction, peer_name, peer_kind, my_role, dl_mbps, ul_mbps, "
        "ping_ms, jitter_ms, network_type, created_at) VALUES ('sent', 'Old', 'app', 'client', "
        "50, 40, 3, 1, 'wifi', 1600000000000)";
    const char* internetV2 =
        "CREATE TABLE internet_results (id INTEGER PRIMARY KEY AUTOINCREMENT, dl_mbps REAL NOT "
        "NULL, ul_mbps REAL NOT NULL, ping_ms REAL NOT NULL, jitter_ms REAL NOT NULL, bloat_ms "
        "REAL, grade TEXT, network_type TEXT NOT NULL, network_id TEXT, created_at INTEGER NOT "
        "NULL)";
    const char* internetRow =
        "INSERT INTO internet_results (dl_mbps, ul_mbps, ping_ms, jitter_ms, network_type, "
        "created_at) VALUES (200, 20, 15, 4, 'ethernet', 1600000000000)";
    const OldSchema schemas[] = {
        {1, {v1Results, oldRow}},
        {2,
         {v1Results, "ALTER TABLE results ADD COLUMN network_id TEXT", oldRow, internetV2,
          internetRow}},
        {3,
         {v1Results, "ALTER TABLE results ADD COLUMN network_id TEXT", oldRow, internetV2,
          "ALTER TABLE internet_results ADD COLUMN jitter_ms_known INTEGER NOT NULL DEFAULT 1",
          internetRow}},
        {4,
         {v1Results, "ALTER TABLE results ADD COLUMN network_id TEXT", oldRow, internetV2,
          "ALTER TABLE internet_results ADD COLUMN jitter_ms_known INTEGER NOT NULL DEFAULT 1",
          "ALTER TABLE results ADD COLUMN same_host INTEGER NOT NULL DEFAULT 0", internetRow}},
        {5,
         {v1Results, "ALTER TABLE results ADD COLUMN network_id TEXT", oldRow, internetV2,
          "ALTER TABLE internet_results ADD COLUMN jitter_ms_known INTEGER NOT NULL DEFAULT 1",
          "ALTER TABLE results ADD COLUMN same_host INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE results ADD COLUMN own_network_type TEXT", internetRow}},
        {6,
         {v1Results, "ALTER TABLE results ADD COLUMN network_id TEXT", oldRow, internetV2,
          "ALTER TABLE internet_results ADD COLUMN jitter_ms_known INTEGER NOT NULL DEFAULT 1",
          "ALTER TABLE results ADD COLUMN same_host INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE results ADD COLUMN own_network_type TEXT",
          "ALTER TABLE results ADD COLUMN peer_id TEXT",
          "ALTER TABLE results ADD COLUMN peer_address TEXT", internetRow}},
        // A current file whose version number was reset: every step finds its work done.
        {0,
         {v1Results, "ALTER TABLE results ADD COLUMN network_id TEXT", oldRow, internetV2,
          "ALTER TABLE internet_results ADD COLUMN jitter_ms_known INTEGER NOT NULL DEFAULT 1",
          "ALTER TABLE results ADD COLUMN same_host INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE results ADD COLUMN own_network_type TEXT",
          "ALTER TABLE results ADD COLUMN peer_id TEXT",
          "ALTER TABLE results ADD COLUMN peer_address TEXT",
          "ALTER TABLE results ADD COLUMN latency_idle_ms REAL",
          "ALTER TABLE results ADD COLUMN latency_download_ms REAL",
          "ALTER TABLE results ADD COLUMN latency_upload_ms REAL",
          "ALTER TABLE results ADD COLUMN bloat_ms REAL",
          "ALTER TABLE results ADD COLUMN grade TEXT", "ALTER TABLE results ADD COLUMN rpm REAL",
          internetRow}},
    };
    for (const OldSchema& schema : schemas) {
        SCOPED_TRACE(schema.version);
        QFile::remove(path());
        {
            SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            for (const char* statement : schema.statements) {
                db.exec(statement);
            }
            db.exec("PRAGMA user_version = " + std::to_string(schema.version));
        }
        HistoryStore upgraded(path());
        const QList<HistoryEntry> old = upgraded.allEntries();
        ASSERT_EQ(old.size(), 1);
        EXPECT_EQ(old[0].peerName, "Old");
        EXPECT_EQ(old[0].networkId, std::nullopt);
        EXPECT_FALSE(old[0].sameHost);
        // An old row keeps what it said; its writer's own link was not kept then.
        EXPECT_EQ(old[0].networkType, "wifi");
        EXPECT_EQ(old[0].ownNetworkType, std::nullopt);
        // Nor who the peer was: the row stays on its name's card.
        EXPECT_EQ(old[0].peerId, std::nullopt);
        EXPECT_EQ(old[0].peerAddress, std::nullopt);
        // Nor its latency under load: measured only since.
        EXPECT_EQ(old[0].latencyDownloadMs, std::nullopt);
        EXPECT_EQ(old[0].bloatMs, std::nullopt);
        EXPECT_EQ(old[0].grade, std::nullopt);
        EXPECT_EQ(old[0].rpm, std::nullopt);
        const QList<InternetHistoryEntry> internet = upgraded.internetEntries();
        if (schema.version == 1) {
            EXPECT_TRUE(internet.isEmpty());
        } else {
            ASSERT_EQ(internet.size(), 1);
            EXPECT_EQ(internet[0].jitterMs, 4.0);  // jitter known by default
        }
        // The old row joins the card of the one device later seen under its name.
        NewLanResult later = lan("Old");
        later.peerId = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
        upgraded.insert(later);
        EXPECT_EQ(upgraded.allEntries().size(), 2);
        const QList<PeerSummary> cards = upgraded.peerSummaries();
        ASSERT_EQ(cards.size(), 1);
        EXPECT_EQ(cards[0].testCount, 2);
        upgraded.close();
        EXPECT_EQ(columns("results"), kResultColumns);
        EXPECT_EQ(columns("internet_results"), kInternetColumns);
        SQLite::Database db(path().toStdString());
        EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 7);
    }
}

const QString kIdA = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kIdB = QStringLiteral("22222222-2222-4222-8222-222222222222");

NewLanResult fromPeer(const QString& name, const std::optional<QString>& id,
                      const std::optional<QString>& address, const QString& kind = "app") {
    return {.direction = "received",
            .myRole = "server",
            .peerName = name,
            .peerKind = kind,
            .dlMbps = 100,
            .ulMbps = 50,
            .networkType = "ethernet",
            .peerId = id,
            .peerAddress = address};
}

QStringList keysOf(const QList<PeerSummary>& cards) {
    QStringList keys;
    for (const PeerSummary& card : cards) {
        keys.append(card.peerKey + QStringLiteral("=") + QString::number(card.testCount));
    }
    return keys;
}

// Cards follow who the peer is: its device id, a browser's address, else (older rows) its name.
// Rows without an id join the one id seen under their name; under two ids they stay apart.
TEST_F(HistoryStoreTest, PeersAreGroupedByDeviceIdAddressOrName) {
    const QString alpha = QStringLiteral("10.0.0.2");
    const QString beta = QStringLiteral("10.0.0.3");
    // Older rows (no id, no address) of "Office", then one device under that name.
    store().insert(fromPeer("Office", std::nullopt, std::nullopt));
    store().insert(fromPeer("Office", std::nullopt, std::nullopt));
    store().insert(fromPeer("Office", kIdA, alpha));
    // Two machines at their default name.
    store().insert(fromPeer("Tarvik on linux", kIdB, beta));
    store().insert(fromPeer("Tarvik on linux", std::nullopt, std::nullopt));  // older row
    // Device A renamed: one card, under its newest name.
    store().insert(fromPeer("Office NAS", kIdA, alpha));
    // Two browsers with one name, and an older browser row without an address.
    store().insert(fromPeer("Browser on Linux", std::nullopt, alpha, "browser"));
    store().insert(fromPeer("Browser on Linux", std::nullopt, beta, "browser"));
    store().insert(fromPeer("Browser on Linux", std::nullopt, std::nullopt, "browser"));

    QList<PeerSummary> cards = store().peerSummaries();
    EXPECT_EQ(keysOf(cards),
              (QStringList{"name:Browser on Linux=1", "browser:10.0.0.3=1", "browser:10.0.0.2=1",
                           "id:" + kIdA + "=4", "id:" + kIdB + "=2"}));
    ASSERT_EQ(cards.size(), 5);
    EXPECT_EQ(cards[3].peerName, "Office NAS");  // the newest name
    EXPECT_EQ(cards[3].latest.peerAddress, alpha);
    EXPECT_TRUE(cards[0].nameShared);  // three browser cards read the same
    EXPECT_FALSE(cards[3].nameShared);
    EXPECT_EQ(store().peerEntries(cards[3].peerKey).size(), 4);
    EXPECT_EQ(store().peerEntries(cards[1].peerKey).size(), 1);

    // A second device under the old name: its rows have a card of their own, and the rows
    // without an id can no longer tell whose they were, so they stay on a card by name.
    store().insert(fromPeer("Tarvik on linux", kIdA, alpha));
    cards = store().peerSummaries();
    EXPECT_EQ(keysOf(cards).mid(0, 1), QStringList{"id:" + kIdA + "=5"});
    EXPECT_TRUE(keysOf(cards).contains("id:" + kIdB + "=1"));
    EXPECT_TRUE(keysOf(cards).contains("name:Tarvik on linux=1"));
}

// When the table is full, the peer that holds the most loses its oldest rows: a busy peer
// cannot push the others out, and it keeps its own newest.
TEST_F(HistoryStoreTest, TrimmingTakesTheOldestRowsOfThePeerThatHoldsTheMost) {
    for (int i = 0; i < 10; ++i) {
        store().insert(fromPeer("Quiet", kIdB, QStringLiteral("10.0.0.3")));
    }
    store().insert(fromPeer("Browser", std::nullopt, QStringLiteral("10.0.0.9"), "browser"));
    std::vector<NewHistoryRow> flood;
    for (int i = 0; i < 600; ++i) {
        NewLanResult row = fromPeer("Busy", kIdA, QStringLiteral("10.0.0.2"));
        row.dlMbps = i;
        flood.emplace_back(row);
    }
    store().insertAll(flood);
    const QList<PeerSummary> cards = store().peerSummaries();
    EXPECT_EQ(keysOf(cards),
              (QStringList{"id:" + kIdA + "=489", "browser:10.0.0.9=1", "id:" + kIdB + "=10"}));
    const QList<HistoryEntry> busy = store().peerEntries(cards[0].peerKey);
    ASSERT_EQ(busy.size(), 489);
    EXPECT_DOUBLE_EQ(busy.front().dlMbps, 599);
    EXPECT_DOUBLE_EQ(busy.back().dlMbps, 111);  // its oldest went

    // Two peers over the level share it; the room left goes to the most recent.
    store().close();
    ASSERT_TRUE(QFile::remove(path()));
    std::vector<NewHistoryRow> two;
    for (int i = 0; i < 300; ++i) {
        two.emplace_back(fromPeer("A", kIdA, std::nullopt));
        two.emplace_back(fromPeer("B", kIdB, std::nullopt));
    }
    two.emplace_back(fromPeer("C", std::nullopt, std::nullopt));
    store().insertAll(two);
    EXPECT_EQ(keysOf(store().peerSummaries()),
              (QStringList{"name:C=1", "id:" + kIdB + "=250", "id:" + kIdA + "=249"}));
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// A file made elsewhere holds far more than the program keeps: 200,000 rows of 200,000 peers.
// The summaries read only its newest rows and their most recent peers, each with its newest
// rows, and the first of them is the latest.
TEST_F(HistoryStoreTest, SummariesOfAHugeFileReadOnlyItsNewestRows) {
    store().allEntries();  // the tables exist
    {
        SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(
            db,
            "INSERT INTO results (direction, peer_name, peer_kind, my_role, dl_mbps, ul_mbps, "
            "ping_ms, jitter_ms, network_type, created_at) "
            "VALUES ('sent', ?, 'app', 'client', ?, 1, 1, 1, 'wifi', ?)");
        for (int i = 0; i < 200'000; ++i) {
            // The newest 30 rows belong to "Busy": its own newest 20 and the others' latest.
            const bool busy = i >= 200'000 - 60 && i % 2 == 0;
            insert.reset();
            insert.bind(1, busy ? std::string("Busy") : "Peer " + std::to_string(i));
            insert.bind(2, static_cast<double>(i));
            insert.bind(3, static_cast<int64_t>(i));
            insert.exec();
        }
        transaction.commit();
    }
    const QList<PeerSummary> summaries = store().peerSummaries();
    ASSERT_EQ(summaries.size(), HistoryStore::kMaxPeers);
    EXPECT_EQ(summaries[0].peerName, "Peer 199999");
    EXPECT_EQ(summaries[1].peerName, "Busy");
    EXPECT_EQ(summaries[1].testCount, 30);
    EXPECT_EQ(summaries[1].recentDl.size(), 20);
    EXPECT_DOUBLE_EQ(summaries[1].recentDl.first(), 199'998);
    EXPECT_DOUBLE_EQ(summaries[1].latest.dlMbps, 199'998);
    EXPECT_DOUBLE_EQ(summaries[1].bestDl, 199'998);
    EXPECT_EQ(summaries[2].peerName, "Peer 199997");
    EXPECT_EQ(summaries[2].testCount, 1);
    EXPECT_EQ(summaries[2].latest.createdAt.toMSecsSinceEpoch(), 199'997);
}

}  // namespace
}  // namespace tarvik
