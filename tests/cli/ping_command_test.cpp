#include "ping/icmp_echo.h"
#include "support/cli_process.h"
#include "support/wait.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

struct PingRun {
    int code = -1;
    QString out;
    QString err;
};

PingRun runPing(const QStringList& arguments) {
    QProcess cli;
    testing::startCli(cli, QStringList{"ping"} + arguments);
    EXPECT_TRUE(testing::waitUntil([&] { return cli.state() == QProcess::NotRunning; }, 30s));
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError())};
}

quint16 closedPort() {
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    return server.serverPort();
}

TEST(CliPing, CountsAttemptsAgainstALoopbackListenerThenSummarizes) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const PingRun run =
        runPing({QStringLiteral("127.0.0.1:%1").arg(listener.serverPort()), "--count", "3"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    const QRegularExpression attempt(QStringLiteral("^seq=(\\d) connected \\d+\\.\\d\\d ms$"),
                                     QRegularExpression::MultilineOption);
    QStringList seqs;
    for (auto it = attempt.globalMatch(run.out); it.hasNext();) {
        seqs << it.next().captured(1);
    }
    EXPECT_EQ(seqs, QStringList({"1", "2", "3"})) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("3 answered, 0 no answer, 0 could not be sent, 0% loss"))
        << run.out.toStdString();
    EXPECT_TRUE(
        run.out.contains(QStringLiteral("Every probe was answered \u2014 nothing was "
                                        "dropped.")));
}

TEST(CliPing, ExitStatusFollowsWhetherAnythingAnswered) {
    const struct {
        QStringList arguments;
        int code;
        const char* expected;
    } cases[] = {
        {{QStringLiteral("127.0.0.1:%1").arg(closedPort()), "--count", "1"}, 0, "seq=1 refused"},
        {{"nonexistent.invalid:80", "--count", "2"}, 1, "seq=2 host name not found"},
        {{"nonexistent.invalid", "--count", "1"},
         1,
         "No probe could be sent, so nothing was measured."},
        {{"127.0.0.1", "--tcp", "--count", "1"}, 0, "TCP connect to 127.0.0.1 port 443"},
        {{"a b"}, 2, "That does not look like a host name or IP address."},
        {{"[127.0.0.1]:80"}, 2, "That does not look like a host name or IP address."},
        {{"http://127.0.0.1/"}, 2, "Enter just a host, with no scheme or path"},
        {{"127.0.0.1:0"}, 2, "Enter a port between 1 and 65535."},
        {{"127.0.0.1", "--count", "0"}, 2, "--count takes a whole number"},
        // The real limit, not "at least 1", just past what an int holds.
        {{"127.0.0.1", "--count", "2147483648"},
         2,
         "--count takes a whole number of attempts from 1 to 2147483647"},
        {{"127.0.0.1", "--outage", "0"},
         2,
         "--outage takes a whole number of attempts from 1 to 2147483647"},
    };
    for (const auto& c : cases) {
        const PingRun run = runPing(c.arguments);
        EXPECT_EQ(run.code, c.code) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE((run.out + run.err).contains(QString::fromUtf8(c.expected)))
            << (run.out + run.err).toStdString();
    }
}

// A host without a port is pinged as ping does, by ICMP echo, where this process may open an
// ICMP socket; otherwise the reason is printed and TCP connect takes over.
TEST(CliPing, AHostAloneIsPingedByIcmpEchoWhereTheSystemAllowsIt) {
    const PingRun run = runPing({"127.0.0.1", "--count", "2"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    if (checkIcmpAccess().available()) {
        EXPECT_TRUE(run.out.startsWith("ICMP echo to 127.0.0.1, once a second\n"))
            << run.out.toStdString();
        const QRegularExpression reply(QStringLiteral("^seq=[12] echo reply \\d+\\.\\d\\d ms$"),
                                       QRegularExpression::MultilineOption);
        EXPECT_EQ(reply.globalMatch(run.out).hasNext(), true) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("--- 127.0.0.1: last 2 probes ---")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("2 answered, 0 no answer"));
    } else {
        EXPECT_TRUE(run.err.contains("net.ipv4.ping_group_range")) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("TCP connect to 127.0.0.1 port 443"));
    }
}

// A loopback port whose connects get no answer: its one-place accept queue is full and never
// read, so the kernel drops further handshakes.
struct SilentPort {
    SilentPort() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener, 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        for (int& filler : fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
        }
        QThread::msleep(100);
    }
    ~SilentPort() {
        for (const int filler : fillers) {
            ::close(filler);
        }
        ::close(listener);
    }
    int listener = -1;
    std::array<int, 2> fillers{};
    quint16 port = 0;
};

// ping runs until it is stopped: a signal ends it with its summary, even before the first
// attempt has ended, and with status 0 unless attempts were made and none was answered.
TEST(CliPing, ASignalEndsTheSessionWithItsSummary) {
    QTcpServer open;
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost));
    SilentPort silent;
    const struct {
        quint16 port;
        int signal;
        int waitMs;
        const char* summary;
        int code;
    } cases[] = {
        {silent.port, SIGINT, 500, "The session ended before any probe completed.", 0},
        {silent.port, SIGTERM, 3500, "0 answered, ", 1},
        {open.serverPort(), SIGTERM, 2500, "Every probe was answered", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        QProcess cli;
        testing::startCli(cli, {"ping", QStringLiteral("127.0.0.1:%1").arg(c.port)});
        ASSERT_TRUE(testing::waitUntil([&] { return cli.bytesAvailable() > 0; }, 10s));
        QThread::msleep(c.waitMs);
        ::kill(pid_t(cli.processId()), c.signal);
        ASSERT_TRUE(testing::waitUntil([&] { return cli.state() == QProcess::NotRunning; }, 10s));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("--- 127.0.0.1 port %1: last ").arg(c.port)))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.summary))) << out.toStdString();
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), c.code) << out.toStdString();
    }
}

TEST(CliPing, JsonIsOneObjectPerAttemptAndASummary) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const PingRun run = runPing({QStringLiteral("[::ffff:127.0.0.1]:%1").arg(listener.serverPort()),
                                 "--count", "2", "--json"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    QList<QJsonObject> lines;
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        lines.append(QJsonDocument::fromJson(line.toUtf8()).object());
    }
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    for (int k : {0, 1}) {
        EXPECT_EQ(lines[k]["event"], "attempt");
        EXPECT_EQ(lines[k]["seq"], k + 1);
        EXPECT_EQ(lines[k]["outcome"], "connected");
        EXPECT_GE(lines[k]["rtt_ms"].toDouble(-1), 0.0);
        EXPECT_TRUE(lines[k].contains("version") && lines[k].contains("timestamp"));
    }
    EXPECT_EQ(lines[0]["method"], "tcp");
    EXPECT_EQ(lines[2]["event"], "summary");
    EXPECT_EQ(lines[2]["method"], "tcp");
    EXPECT_EQ(lines[2]["attempts"], 2);
    EXPECT_EQ(lines[2]["answered"], 2);
    EXPECT_EQ(lines[2]["lost"], 0);
    EXPECT_EQ(lines[2]["outages"], 0);
    for (int k : {0, 1, 2}) {
        EXPECT_EQ(lines[k]["host"], "::ffff:127.0.0.1") << k;
    }
    EXPECT_EQ(lines[2]["loss_percent"].toDouble(-1), 0.0);
    EXPECT_TRUE(lines[2]["avg_ms"].isDouble());
}

// Several hosts at once, as fping takes them: each line says its host, each host gets its own
// summary, and the exit status fails when one of them answered nothing.
TEST(CliPing, SeveralHostsAreWatchedAtOnceEachWithItsOwnSummary) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString listening = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
    // 127.0.0.2 is loopback too, and nothing listens there: every connect is refused (answered).
    const QString refusing = QStringLiteral("127.0.0.2:%1").arg(listener.serverPort());
    const PingRun run = runPing({listening, refusing, "--count", "2", "--json"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    QMap<QString, QStringList> outcomes;
    QMap<QString, QJsonObject> summaries;
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString host = object["host"].toString();
        if (object["event"] == "attempt") {
            outcomes[host].append(object["outcome"].toString());
        } else if (object["event"] == "summary") {
            summaries[host] = object;
        }
    }
    EXPECT_EQ(outcomes["127.0.0.1"], (QStringList{"connected", "connected"}))
        << run.out.toStdString();
    EXPECT_EQ(outcomes["127.0.0.2"], (QStringList{"refused", "refused"})) << run.out.toStdString();
    ASSERT_EQ(summaries.size(), 2) << run.out.toStdString();
    EXPECT_EQ(summaries["127.0.0.1"]["answered"], 2);
    EXPECT_EQ(summaries["127.0.0.2"]["answered"], 2);

    // In text, each line starts with its host; a host that answers nothing fails the command.
    const PingRun text = runPing({listening, "nonexistent.invalid:80", "--count", "1"});
    EXPECT_EQ(text.code, 1) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("127.0.0.1: seq=1 connected")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("nonexistent.invalid: seq=1 host name not found"))
        << text.out.toStdString();
    EXPECT_EQ(text.out.count("--- "), 2) << text.out.toStdString();
}

}  // namespace
}  // namespace tarvik
