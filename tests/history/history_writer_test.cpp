#include "history/history_writer.h"

#include "support/wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(writerTestLog, "tarvik.test.writer")

const HistoryWriter::Origin kOrigin{
    .log = &writerTestLog, .failurePrefix = QStringLiteral("Tester: history write failed:")};

// Another process's connection to the history file, in the middle of a write of its own.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const QString& path)
        : _db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
        _db.exec("BEGIN EXCLUSIVE");
    }
    ~ExclusiveLock() { release(); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    void release() {
        if (_held) {
            _db.exec("COMMIT");
            _held = false;
        }
    }

private:
    SQLite::Database _db;
    bool _held = true;
};

// Every debug line of the process while it lives, from whichever thread logs it.
class LogCapture {
public:
    LogCapture() {
        {
            const std::lock_guard lock(mutex());
            lines().clear();
        }
        _previous = qInstallMessageHandler(&LogCapture::keep);
    }
    ~LogCapture() { qInstallMessageHandler(_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList startingWith(const QString& prefix) const {
        const std::lock_guard lock(mutex());
        QStringList found;
        for (const QString& line : lines()) {
            if (line.startsWith(prefix)) {
                found.append(line);
            }
        }
        return found;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    static void keep(QtMsgType, const QMessageLogContext&, const QString& message) {
        const std::lock_guard lock(mutex());
        lines().append(message);
    }

    QtMessageHandler _previous = nullptr;
};

class HistoryWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        reader().allEntries();  // the file and its tables exist before anyone locks them
    }

    QString path() const { return _dir.filePath(QStringLiteral("tarvik_history.db")); }

    HistoryStore& reader() {
        if (!_reader) {
            _reader = std::make_unique<HistoryStore>(path());
        }
        return *_reader;
    }

    // The handing-over times: each row is stamped when it is handed over, not when written.
    HistoryWriter::Settings settings() {
        HistoryWriter::Settings s;
        s.now = [this] { return _clock += 1000; };
        return s;
    }

    static NewLanResult lan(const QString& peer, const QString& kind = QStringLiteral("app")) {
        return {.direction = "sent",
                .myRole = "client",
                .peerName = peer,
                .peerKind = kind,
                .dlMbps = 100,
                .ulMbps = 50,
                .pingMs = 1.5,
                .jitterMs = 0.25,
                .networkType = "wifi",
                .networkId = QStringLiteral("192.168.1.0/24")};
    }

    QStringList peersNewestFirst() {
        QStringList peers;
        for (const HistoryEntry& entry : reader().allEntries()) {
            peers.append(entry.peerName);
        }
        return peers;
    }

    qint64 _clock = 1'700'000'000'000;

private:
    QTemporaryDir _dir;
    std::unique_ptr<HistoryStore> _reader;
};

TEST_F(HistoryWriterTest, ALockedFileHoldsNoCallerUpAndItsRowsAreWrittenOnceItIsFree) {
    HistoryWriter writer(path(), settings());
    QSignalSpy written(&writer, &HistoryWriter::written);
    bool writtenOnOwnThread = false;
    QObject::connect(&writer, &HistoryWriter::written, &writer,
                     [&] { writtenOnOwnThread = QThread::currentThread() == writer.thread(); });
    QList<HistoryWriter::Outcome> outcomes;
    ExclusiveLock lock(path());

    QElapsedTimer handing;
    handing.start();
    writer.write(lan("A"), kOrigin, &writer,
                 [&](HistoryWriter::Outcome outcome) { outcomes.append(outcome); });
    writer.writeInternet({.dlMbps = 300, .ulMbps = 20, .pingMs = 9, .networkType = "wifi"},
                         kOrigin);
    writer.write(lan("B"), kOrigin);
    // A write on the caller's thread would wait out the busy time-out here for each row.
    EXPECT_LT(handing.elapsed(), 200);

    ASSERT_TRUE(testing::waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes, QList{HistoryWriter::Outcome::waiting});
    EXPECT_EQ(writer.pending(), 3);                   // kept, not lost
    testing::waitUntil([] { return false; }, 300ms);  // a retry or two, still locked
    EXPECT_EQ(writer.pending(), 3);
    EXPECT_EQ(written.count(), 0);

    lock.release();
    ASSERT_TRUE(testing::waitUntil([&] { return writer.pending() == 0; }));
    EXPECT_EQ(peersNewestFirst(), (QStringList{"B", "A"}));
    EXPECT_EQ(reader().internetEntries().size(), 1);
    EXPECT_EQ(reader().allEntries().last().createdAt.toMSecsSinceEpoch(),
              1'700'000'001'000);  // stamped when handed over
    ASSERT_TRUE(testing::waitUntil([&] { return written.count() > 0; }));
    EXPECT_TRUE(writtenOnOwnThread);
    EXPECT_EQ(outcomes, (QList{HistoryWriter::Outcome::waiting, HistoryWriter::Outcome::written}));
}

TEST_F(HistoryWriterTest, ANewRowRetriesTheWaitingOnesWithoutWaitingForTheBackoff) {
    HistoryWriter::Settings s = settings();
    s.firstRetryDelay = 60s;
    HistoryWriter writer(path(), s);
    bool waiting = false;
    {
        ExclusiveLock lock(path());
        writer.write(lan("A"), kOrigin, &writer, [&](HistoryWriter::Outcome outcome) {
            waiting = outcome == HistoryWriter::Outcome::waiting;
        });
        ASSERT_TRUE(testing::waitUntil([&] { return waiting; }));
    }
    writer.write(lan("B"), kOrigin);
    ASSERT_TRUE(testing::waitUntil([&] { return writer.pending() == 0; }, 10s));
    EXPECT_EQ(peersNewestFirst(), (QStringList{"B", "A"}));
}

TEST_F(HistoryWriterTest, AFullQueueDropsTheOldestWithALine) {
    const LogCapture log;
    HistoryWriter::Settings s = settings();
    s.maxPending = 3;
    HistoryWriter writer(path(), s);
    ExclusiveLock lock(path());
    for (const char* peer : {"1", "2", "3", "4", "5"}) {
        writer.write(lan(peer), kOrigin);
    }
    // Three wait in the queue; one more may be in the worker's hands until the lock turns it away.
    const QString failed = QStringLiteral("Tester: history write failed:");
    ASSERT_TRUE(testing::waitUntil([&] { return log.startingWith(failed).size() >= 2; }));
    EXPECT_EQ(writer.pending(), 3);
    const QStringList dropped = log.startingWith(failed);
    ASSERT_EQ(dropped.size(), 2) << dropped.join('\n').toStdString();
    EXPECT_TRUE(dropped[0].contains(QStringLiteral("dropped the oldest")));

    const QString busy = QStringLiteral("HistoryWriter: the history file is busy");
    ASSERT_TRUE(testing::waitUntil([&] { return !log.startingWith(busy).isEmpty(); }));
    testing::waitUntil([] { return false; }, 600ms);  // retries say nothing more

    lock.release();
    ASSERT_TRUE(testing::waitUntil([&] { return writer.pending() == 0; }));
    EXPECT_EQ(peersNewestFirst(), (QStringList{"5", "4", "3"}));
    EXPECT_EQ(log.startingWith(busy).size(), 1);
}

TEST_F(HistoryWriterTest, ARowTheFileRefusesIsDroppedAndTheNextIsWritten) {
    const LogCapture log;
    HistoryWriter writer(path(), settings());
    QList<HistoryWriter::Outcome> outcomes;
    writer.write(lan("Robot", QStringLiteral("robot")), kOrigin, &writer,
                 [&](HistoryWriter::Outcome outcome) { outcomes.append(outcome); });
    writer.write(lan("Person"), kOrigin);
    ASSERT_TRUE(testing::waitUntil([&] { return writer.pending() == 0 && !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes, QList{HistoryWriter::Outcome::dropped});
    EXPECT_EQ(peersNewestFirst(), QStringList{"Person"});
    const QStringList lines = log.startingWith(QStringLiteral("Tester: history write failed:"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("CHECK constraint failed")))
        << lines[0].toStdString();
}

TEST_F(HistoryWriterTest, CloseWithTheLockHeldEndsWithinItsBudget) {
    const LogCapture log;
    HistoryWriter::Settings s = settings();
    s.closeBudget = 300ms;
    HistoryWriter writer(path(), s);
    ExclusiveLock lock(path());
    writer.write(lan("A"), kOrigin);
    writer.write(lan("B"), kOrigin);

    QElapsedTimer closing;
    closing.start();
    const HistoryWriter::Losses losses = writer.close();
    // The budget plus one attempt's busy wait, with room for a loaded machine.
    EXPECT_LT(closing.elapsed(), 1500);
    EXPECT_EQ(writer.pending(), 0);
    EXPECT_EQ(losses.count, 2);
    EXPECT_TRUE(losses.reason.contains(QStringLiteral("busy"))) << losses.reason.toStdString();
    EXPECT_EQ(log.startingWith(QStringLiteral("HistoryWriter: 2 results were not written")).size(),
              1);

    writer.write(lan("Late"), kOrigin);  // after close: refused, said so
    EXPECT_EQ(log.startingWith(QStringLiteral("Tester: history write failed: the history is "
                                              "closed"))
                  .size(),
              1);
    lock.release();
    EXPECT_TRUE(peersNewestFirst().isEmpty());
}

TEST_F(HistoryWriterTest, CloseWritesWhatWaitsWhenTheLockGoesWithinTheBudget) {
    HistoryWriter writer(path(), settings());  // three seconds to close
    auto lock = std::make_unique<ExclusiveLock>(path());
    writer.write(lan("A"), kOrigin);
    ASSERT_TRUE(testing::waitUntil([&] { return writer.pending() == 1; }));
    std::thread other([&lock] {
        std::this_thread::sleep_for(200ms);
        lock.reset();
    });
    writer.close();
    other.join();
    EXPECT_EQ(peersNewestFirst(), QStringList{"A"});
}

// A file shared with another writer: what waited while it held the lock goes in as one
// transaction once it lets go, so another connection never sees half of it and the worker is
// not one commit per row behind the rows it is handed.
TEST_F(HistoryWriterTest, RowsThatWaitedGoInTogether) {
    constexpr int kRows = 400;
    HistoryWriter writer(path(), settings());
    auto lock = std::make_unique<ExclusiveLock>(path());
    for (int i = 0; i < kRows; ++i) {
        writer.write(lan(QString::number(i)), kOrigin);
    }
    ASSERT_TRUE(testing::waitUntil([&] { return writer.pending() == kRows; }));
    // An attempt that began before the last rows came holds only part of them; it ends within
    // its busy wait and puts them back, and every later attempt takes all of them.
    std::this_thread::sleep_for(settings().attemptBusyTimeout * 6);

    QList<int> counts;
    std::thread watcher([&] {
        SQLite::Database db(path().toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(5000);
        for (int last = 0; last < kRows;) {
            try {
                last = db.execAndGet("SELECT COUNT(*) FROM results").getInt();
            } catch (const SQLite::Exception&) {
                continue;  // the writer's turn; look again
            }
            if (counts.isEmpty() || counts.last() != last) {
                counts.append(last);
            }
        }
    });
    lock.reset();
    watcher.join();
    // Never part of them: a count other than none or all is a row-by-row writer caught midway.
    for (const int count : counts) {
        EXPECT_TRUE(count == 0 || count == kRows) << count;
    }
    EXPECT_EQ(writer.close().count, 0);
    EXPECT_EQ(peersNewestFirst().first(), QString::number(kRows - 1));
}

// One refused row in a batch costs only itself, and close tells of it with its reason.
TEST_F(HistoryWriterTest, ABadRowInABatchIsTheOnlyLoss) {
    HistoryWriter writer(path(), settings());
    QSignalSpy lost(&writer, &HistoryWriter::lost);
    {
        ExclusiveLock lock(path());
        writer.write(lan("Before"), kOrigin);
        writer.write(lan("Robot", QStringLiteral("robot")), kOrigin);
        writer.write(lan("After"), kOrigin);
        ASSERT_TRUE(testing::waitUntil([&] { return writer.pending() == 3; }));
    }
    ASSERT_TRUE(testing::waitUntil([&] { return writer.pending() == 0 && lost.count() == 1; }));
    EXPECT_EQ(peersNewestFirst(), (QStringList{"After", "Before"}));
    const HistoryWriter::Losses losses = writer.close();
    EXPECT_EQ(losses.count, 1);
    EXPECT_TRUE(losses.reason.contains(QStringLiteral("CHECK constraint failed")))
        << losses.reason.toStdString();
}

}  // namespace
}  // namespace tarvik
