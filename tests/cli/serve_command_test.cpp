#include "core/app_version.h"
#include "history/history_store.h"
#include "support/cli_process.h"
#include "support/http_test_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

TEST(CliServe, ServesPrintsPostedResultsAndStopsOnSigterm) {
    QProcess cli;
    testing::startCli(cli, {"serve", "--name", "  Bench box "});
    ASSERT_TRUE(cli.waitForStarted());

    QByteArray output;
    const QRegularExpression serving(QStringLiteral("Serving on http://([0-9.]+):(\\d+)\n"));
    QRegularExpressionMatch match;
    ASSERT_TRUE(testing::waitUntil([&] {
        output += cli.readAllStandardOutput();
        match = serving.match(QString::fromUtf8(output));
        return match.hasMatch();
    })) << output.toStdString();
    const std::string base = "http://127.0.0.1:" + match.captured(2).toStdString();

    const testing::HttpResult info = testing::httpRequest(base + "/api/info");
    EXPECT_EQ(info.status, 200);
    EXPECT_TRUE(info.body.startsWith("{\"name\":\"Bench box\",\"model\":\"linux\","))
        << info.body.toStdString();

    // A result is taken only from the client that just ran a test here.
    ASSERT_EQ(testing::httpRequest(base + "/api/garbage?ckSize=1", {.keepBody = false}).status,
              200);
    const testing::HttpResult posted = testing::httpRequest(
        base + "/api/result",
        {.method = "POST",
         .body =
             R"({"device_name":"Laptop","dl_mbps":941.23,"ul_mbps":900,"ping_ms":0.456,"jitter_ms":3.14159,"client_kind":"app"})"});
    EXPECT_EQ(posted.status, 200);
    ASSERT_TRUE(testing::waitUntil([&] {
        output += cli.readAllStandardOutput();
        return output.contains("Result from");
    }));
    EXPECT_TRUE(
        output.contains("Result from Laptop (127.0.0.1, app): ping 0.46 ms, jitter 3.1 ms, "
                        "download 941.2 Mbps, upload 900.0 Mbps\n"))
        << output.toStdString();

    // Recorded in the history like the app does (by its writer thread, soon after; other
    // commands' tests write to the same file).
    HistoryStore history(testing::cliHistoryPath());
    ASSERT_TRUE(testing::waitUntil([&] {
        const QList<HistoryEntry> newest = history.allEntries(1);
        return !newest.isEmpty() && newest[0].peerName == "Laptop";
    }));
    const QList<HistoryEntry> rows = history.allEntries();
    EXPECT_EQ(rows[0].direction, "received");
    EXPECT_EQ(rows[0].peerName, "Laptop");
    EXPECT_TRUE(rows[0].sameHost);
    history.close();

    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(5000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0);
    // Under which name the LAN finds it, or why it does not, for people: no class names, no
    // debug lines (this machine's namespace runs no avahi-daemon; a developer's may).
    output += cli.readAllStandardOutput();
    const QRegularExpression announced(QStringLiteral(
        "\\n(Announced over mDNS as \"Bench box\"|Not announced over mDNS \\(avahi-daemon is not "
        "running on this machine\\): clients can still reach it by address)\\n"));
    EXPECT_TRUE(announced.match(QString::fromUtf8(output)).hasMatch()) << output.toStdString();
    const QByteArray errors = cli.readAllStandardError();
    EXPECT_FALSE(errors.contains("ServerController")) << errors.toStdString();
    EXPECT_FALSE(output.contains("ServerController"));
}

// Starts `serve` and answers the base URL it serves on, from its first line of output. With
// `dataHome`, its history is the one in that folder rather than the shared one of the CLI tests.
std::string startServe(QProcess& cli, const QStringList& arguments, QByteArray& output,
                       const QString& dataHome = {}) {
    if (dataHome.isEmpty()) {
        testing::startCli(cli, arguments);
    } else {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", testing::cliHome().filePath("config"));
        environment.insert("XDG_DATA_HOME", dataHome);
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(TARVIK_CLI_PATH), arguments);
    }
    const QRegularExpression port(QStringLiteral("http://[0-9.]+:(\\d+)"));
    QRegularExpressionMatch match;
    EXPECT_TRUE(testing::waitUntil([&] {
        output += cli.readAllStandardOutput();
        match = port.match(QString::fromUtf8(output));
        return match.hasMatch();
    })) << output.toStdString();
    return "http://127.0.0.1:" + match.captured(1).toStdString();
}

// `source`: the client's own address (one address may leave 30 results an hour).
void postResult(const std::string& base, const QByteArray& deviceName,
                const std::string& source = {}) {
    // A result is taken only from the client that just ran a test here.
    ASSERT_EQ(testing::httpRequest(base + "/api/garbage?ckSize=1",
                                   {.sourceAddress = source, .keepBody = false})
                  .status,
              200);
    const testing::HttpResult posted = testing::httpRequest(
        base + "/api/result",
        {.method = "POST",
         .body = R"({"device_name":")" + deviceName +
                 R"(","dl_mbps":1,"ul_mbps":2,"ping_ms":3,"jitter_ms":4,"client_kind":"browser"})",
         .sourceAddress = source});
    EXPECT_EQ(posted.status, 200) << posted.body.toStdString();
}

void stopServe(QProcess& cli) {
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(5000));
    EXPECT_EQ(cli.exitCode(), 0);
}

TEST(CliServe, NamesFromTheNetworkCannotDriveTheTerminal) {
    QProcess cli;
    QByteArray output;
    const std::string base = startServe(cli, {"serve"}, output);
    // Written as JSON escapes in a posted name: a screen clear, an OSC window title, a line break
    // forging a second result line, and a NUL that would cut the line short.
    postResult(base, R"(Evil\u001b[2J\u001b]0;owned\u0007\nResult from Bank\u0000tail)");
    ASSERT_TRUE(testing::waitUntil([&] {
        output += cli.readAllStandardOutput();
        return output.contains("Result from Evil");
    }));
    stopServe(cli);
    output += cli.readAllStandardOutput();
    // Each control character arrived as U+FFFD: one line, nothing the terminal acts on.
    const QByteArray fffd = "\xef\xbf\xbd";
    EXPECT_TRUE(output.contains("Result from Evil" + fffd + "[2J" + fffd + "]0;owned" + fffd +
                                fffd + "Result from Bank" + fffd + "tail (127.0.0.1, browser)"))
        << output.toStdString();
    EXPECT_EQ(output.count("Result from"), 2) << output.toStdString();  // both in one line
    for (const char control : {'\x1b', '\x07', '\0'}) {
        EXPECT_FALSE(output.contains(control)) << int(control);
    }
}

TEST(CliServe, JsonIsOneObjectPerLineFromStartToStop) {
    QProcess cli;
    QByteArray output;
    const std::string base = startServe(cli, {"serve", "--json", "--name", "Bench"}, output);
    // C1 controls and bidirectional overrides never reach the output raw (they arrive as U+FFFD).
    postResult(base, R"(Laptop\u009b2J\u202e)");
    ASSERT_TRUE(testing::waitUntil([&] {
        output += cli.readAllStandardOutput();
        return output.contains("\"result\"");
    }));
    stopServe(cli);
    output += cli.readAllStandardOutput();
    EXPECT_FALSE(output.contains("\xc2\x9b")) << output.toStdString();
    EXPECT_FALSE(output.contains("\xe2\x80\xae")) << output.toStdString();

    const QList<QByteArray> lines = output.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << output.toStdString();
    QList<QJsonObject> events;
    for (const QByteArray& line : lines) {
        QJsonParseError error{};
        events << QJsonDocument::fromJson(line, &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_EQ(events.last()["version"].toString(), QString::fromLatin1(kAppVersion));
        EXPECT_TRUE(events.last()["timestamp"].toString().endsWith('Z'));
    }
    EXPECT_EQ(events[0]["event"].toString(), "serving");
    EXPECT_EQ(events[0]["announced_name"].isNull(), !events[0]["announced"].toBool());
    EXPECT_TRUE(events[0]["urls"].toArray().first().toString().startsWith("http://"));
    EXPECT_EQ(events[1]["event"].toString(), "result");
    EXPECT_EQ(events[1]["device_name"].toString(), QStringLiteral("Laptop\ufffd2J\ufffd"));
    EXPECT_EQ(events[1]["peer_ip"].toString(), "127.0.0.1");
    EXPECT_EQ(events[1]["dl_mbps"].toDouble(), 1.0);
    EXPECT_EQ(events[2]["event"].toString(), "stopped");
}

TEST(CliServe, UsageErrorsExitWithStatusTwo) {
    const QStringList cases[] = {
        {}, {"bogus"}, {"serve", "--name"}, {"serve", "--port", "1"}, {"serve", "--name", "   "}};
    for (const QStringList& arguments : cases) {
        QProcess cli;
        testing::startCli(cli, arguments);
        ASSERT_TRUE(cli.waitForFinished(5000));
        EXPECT_EQ(cli.exitCode(), 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(cli.readAllStandardError().contains("Usage: tarvik-cli"));
    }
    // A name the network could not announce: 22 characters, but 66 bytes of UTF-8.
    for (const QString& name : {QString(64, u'n'), QStringLiteral("\u6771").repeated(22)}) {
        QProcess cli;
        testing::startCli(cli, {"serve", "--name", name});
        ASSERT_TRUE(cli.waitForFinished(5000));
        EXPECT_EQ(cli.exitCode(), 2);
        EXPECT_TRUE(cli.readAllStandardError().contains(
            "the name must be 1 to 63 bytes of UTF-8 (63 letters of the Latin alphabet, fewer of "
            "others): a longer one cannot be announced on the network"));
    }
}

// A history that cannot take rows: said once on stderr with its reason when serving starts,
// and at stop how many posted results were not written.
TEST(CliServe, SaysOnceWhyResultsAreNotSavedAndHowManyWereLost) {
    struct Case {
        const char* what;
        QByteArray fileContent;  // empty: a good file, held by another writer's lock
        const char* reason;
    } cases[] = {
        {"not a database", QByteArray(4096, 'x'), "results are not being saved to the history"},
        {"held by another writer", {}, nullptr},
    };
    for (const Case& c : cases) {
        QTemporaryDir data;
        ASSERT_TRUE(QDir().mkpath(data.filePath("tarvik")));
        const QString path = data.filePath("tarvik/tarvik_history.db");
        std::unique_ptr<SQLite::Database> holder;
        if (c.fileContent.isEmpty()) {
            HistoryStore(path).allEntries();  // a good file, with its tables
            holder = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE);
            holder->exec("BEGIN EXCLUSIVE");
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.fileContent);
        }
        QProcess cli;
        QByteArray output;
        const std::string base = startServe(cli, {"serve"}, output, data.path());
        postResult(base, "One");
        postResult(base, "Two");
        ASSERT_TRUE(testing::waitUntil([&] {
            output += cli.readAllStandardOutput();
            return output.contains("Result from Two");
        })) << c.what;
        QElapsedTimer stopping;
        stopping.start();
        ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
        ASSERT_TRUE(cli.waitForFinished(10'000)) << c.what;
        EXPECT_LT(stopping.elapsed(), 6000) << c.what;  // the writer's budget, not for ever
        EXPECT_EQ(cli.exitCode(), 0) << c.what;
        const QString errors = QString::fromUtf8(cli.readAllStandardError());
        if (c.reason != nullptr) {
            EXPECT_EQ(errors.count(QLatin1String(c.reason)), 1) << errors.toStdString();
            EXPECT_TRUE(errors.contains(path)) << errors.toStdString();
        }
        EXPECT_TRUE(errors.contains("2 results could not be written to the history ("))
            << c.what << ": " << errors.toStdString();
    }
}

// Two servers sharing one history file, both taking results as fast as clients post them. A
// graceful stop right after the last answer keeps every acknowledged result; kill -9 loses the
// unwritten ones but never the file.
TEST(CliServe, TwoServersOnOneHistoryKeepEveryAcknowledgedResultAtStop) {
    constexpr int kPostsEach = 40;
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        QTemporaryDir data;
        std::array<QProcess, 2> servers;
        std::array<std::string, 2> bases;
        for (std::size_t k = 0; k < servers.size(); ++k) {
            QByteArray output;
            bases[k] = startServe(servers[k], {"serve"}, output, data.path());
        }
        std::array<std::atomic<int>, 2> acknowledged{};
        const int posts = signal == SIGTERM ? kPostsEach : kPostsEach / 2;
        {
            std::vector<std::thread> clients;
            for (std::size_t k = 0; k < servers.size(); ++k) {
                clients.emplace_back([&, k] {
                    for (int i = 0; i < posts; ++i) {
                        postResult(bases[k],
                                   QByteArray(k == 0 ? "A-" : "B-") + QByteArray::number(i),
                                   "127.0.0." + std::to_string(10 + i % 4));
                        ++acknowledged[k];
                    }
                });
            }
            for (std::thread& client : clients) {
                client.join();
            }
        }
        for (QProcess& server : servers) {
            ::kill(static_cast<pid_t>(server.processId()), signal);
        }
        for (QProcess& server : servers) {
            ASSERT_TRUE(server.waitForFinished(10'000));
            if (signal == SIGTERM) {
                EXPECT_EQ(server.exitCode(), 0);
                EXPECT_EQ(server.readAllStandardError(), QByteArray());
            }
        }
        const QString path = data.filePath("tarvik/tarvik_history.db");
        {
            // Read-write, as the app's next start opens it: after SIGKILL the journal may need
            // recovering, which a read-only connection refuses ("attempt to write a readonly
            // database").
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        }
        std::array<int, 2> stored{};
        for (const HistoryEntry& row : HistoryStore(path).allEntries()) {
            ++stored[row.peerName.startsWith("A-") ? 0 : 1];
        }
        for (std::size_t k = 0; k < servers.size(); ++k) {
            EXPECT_EQ(acknowledged[k], posts);
            if (signal == SIGTERM) {
                EXPECT_EQ(stored[k], posts) << k;
            } else {
                EXPECT_LE(stored[k], posts) << k;
            }
        }
    }
}

// Eight hosts that each leave 32 sockets open and idle take every connection the server holds;
// a client that comes afterwards still runs its whole test, the idle sockets making room.
TEST(CliServe, ATestCompletesWhileEightAddressesHoldEveryConnectionIdle) {
    QProcess serve;
    QByteArray output;
    const std::string base = startServe(serve, {"serve"}, output);
    const QString port = QString::fromStdString(base.substr(base.rfind(':') + 1));
    std::vector<std::unique_ptr<testing::RawConnection>> idle;
    for (int host = 2; host <= 9; ++host) {
        const QByteArray source = "127.0.0." + QByteArray::number(host);
        for (int k = 0; k < 32; ++k) {
            idle.push_back(
                std::make_unique<testing::RawConnection>(port.toUShort(), source.constData()));
        }
    }
    // Full, and nobody idle for long yet: a newcomer is told so rather than cut off.
    ASSERT_TRUE(testing::waitUntil([&] {
        testing::RawConnection late(port.toUShort(), "127.0.0.10");
        late.send("GET /api/info HTTP/1.1\r\nConnection: close\r\n\r\n");
        return late.receiveAll(2s).startsWith("HTTP/1.1 503 Service Unavailable");
    }));
    std::this_thread::sleep_for(6s);  // now they have had no request for some seconds

    QProcess test;
    testing::startCli(test, {"test", "http://127.0.0.1:" + port, "--json"});
    ASSERT_TRUE(test.waitForFinished(90000));
    const QByteArray said = test.readAllStandardOutput();
    EXPECT_EQ(test.exitCode(), 0) << said.toStdString()
                                  << test.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(said.trimmed().split('\n').last()).object();
    EXPECT_EQ(result["phase"].toString(), "done") << said.toStdString();
    EXPECT_GT(result["dl_mbps"].toDouble(), 0);
    EXPECT_GT(result["ul_mbps"].toDouble(), 0);
    stopServe(serve);
}

int historyModeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// The history (peer names, addresses, subnets) is the user's alone: made 0600 in new folders of
// 0700 under the usual umask, a folder that was there keeping its mode. A link is followed to a
// history file but never into another program's database, and a link to nothing is not made.
TEST(CliServe, TheHistoryIsAPrivateFileAndLinksLeadIntoNoOtherFile) {
    const mode_t umaskBefore = ::umask(022);
    QTemporaryDir root;
    const QString dataHome = root.filePath("data");
    ASSERT_EQ(::mkdir(QFile::encodeName(dataHome).constData(), 0755), 0);
    const QString folder = dataHome + QStringLiteral("/tarvik");
    const QString history = folder + QStringLiteral("/tarvik_history.db");
    // Runs serve on this history, posting a result when `post` names one; answers its stderr.
    const auto serveOnce = [&](const QByteArray& post = {}) {
        QProcess cli;
        QByteArray output;
        const std::string base = startServe(cli, {"serve"}, output, dataHome);
        if (!post.isEmpty()) {
            postResult(base, post);
        }
        stopServe(cli);
        return QString::fromUtf8(cli.readAllStandardError());
    };

    EXPECT_FALSE(serveOnce().contains("not being saved"));
    EXPECT_EQ(historyModeOf(history), 0600);
    EXPECT_EQ(historyModeOf(folder), 0700);
    EXPECT_EQ(historyModeOf(dataHome), 0755);

    // Another program's database behind the link: refused, and left byte for byte.
    const QString other = root.filePath("other.db");
    {
        SQLite::Database db(other.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT)");
        db.exec("INSERT INTO accounts (name) VALUES ('someone')");
        db.exec("PRAGMA user_version = 3");
    }
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray otherBefore = bytesOf(other);
    ASSERT_TRUE(QFile::remove(history));
    ASSERT_TRUE(QFile::link(other, history));
    EXPECT_TRUE(serveOnce().contains(
        QStringLiteral("tarvik-cli: results are not being saved to the history (%1): it holds "
                       "tables that are not Tarvik's (accounts)")
            .arg(history)));
    EXPECT_EQ(bytesOf(other), otherBefore);

    // A link to nothing: refused, and nothing is made where it points.
    ASSERT_TRUE(QFile::remove(history));
    const QString missing = root.filePath("gone/tarvik_history.db");
    ASSERT_TRUE(QFile::link(missing, history));
    EXPECT_TRUE(serveOnce().contains(
        QStringLiteral("(%1): it is a symbolic link to %2, which does not exist")
            .arg(history, missing)));
    EXPECT_FALSE(QFileInfo::exists(missing));

    // A history kept in a folder of its own, linked into place, is written through the link.
    ASSERT_TRUE(QFile::remove(history));
    const QString kept = root.filePath("kept/tarvik_history.db");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).path()));
    HistoryStore(kept).checkWritable();
    ASSERT_TRUE(QFile::link(kept, history));
    EXPECT_FALSE(serveOnce("Linked").contains("not being saved"));
    EXPECT_TRUE(QFileInfo(history).isSymLink());
    HistoryStore keptStore(kept);
    const QList<HistoryEntry> rows = keptStore.allEntries(1);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].peerName, "Linked");
    ::umask(umaskBefore);
}

}  // namespace
}  // namespace tarvik
