#include "history/history_store.h"
#include "support/cli_process.h"
#include "support/speed_service_standin.h"
#include "support/wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// Reads a process's output as it comes until `done` says enough.
bool readUntil(QProcess& process, QByteArray& output, const std::function<bool()>& done,
               std::chrono::milliseconds within) {
    return testing::waitUntil(
        [&] {
            output += process.readAllStandardOutput();
            return done();
        },
        within);
}

int sentRowsTo(const QString& peer) {
    HistoryStore store(testing::cliHistoryPath());
    int rows = 0;
    for (const HistoryEntry& entry : store.allEntries()) {
        rows += entry.direction == "sent" && entry.peerName == peer ? 1 : 0;
    }
    return rows;
}

TEST(CliMonitor, TwoRunsAgainstALocalServerThenACleanExitOnSigterm) {
    QProcess server;
    testing::startCli(server, {"serve"});
    QByteArray served;
    const QRegularExpression serving(QStringLiteral("Serving on http://[0-9.]+:(\\d+)\n"));
    QRegularExpressionMatch match;
    ASSERT_TRUE(readUntil(
        server, served,
        [&] { return (match = serving.match(QString::fromUtf8(served))).hasMatch(); }, 10s));
    const QString peer = QStringLiteral("127.0.0.1:") + match.captured(1);
    const int before = sentRowsTo(peer);

    QProcess cli;
    testing::startCli(cli, {"monitor", peer, "--every", "1s", "--json"});
    QByteArray output;
    const auto runs = [&] { return output.count("\"event\":\"run\""); };
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return runs() >= 2; }, 120s))
        << output.toStdString() << cli.readAllStandardError().toStdString();
    // The third run is under way: stopping cancels it and nothing of it is kept.
    testing::waitUntil([] { return false; }, 2s);
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(5000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    output += cli.readAllStandardOutput();

    QList<QJsonObject> lines;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty()) {
            lines.append(QJsonDocument::fromJson(line).object());
        }
    }
    ASSERT_EQ(lines.size(), 3) << output.toStdString();
    EXPECT_EQ(lines[0]["event"], "started");
    EXPECT_EQ(lines[0]["target"], peer);
    EXPECT_EQ(lines[0]["interval_s"], 1);
    for (int k : {1, 2}) {
        EXPECT_EQ(lines[k]["event"], "run");
        EXPECT_GT(lines[k]["dl_mbps"].toDouble(), 0);
        EXPECT_GT(lines[k]["ul_mbps"].toDouble(), 0);
        EXPECT_TRUE(lines[k]["error"].isNull());
        EXPECT_EQ(lines[k]["runs"], k);
    }
    EXPECT_EQ(lines[1]["progress"],
              "Building a baseline \u2014 7 more runs before a regression can be flagged.");
    EXPECT_EQ(sentRowsTo(peer), before + 2);

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(5000));
}

TEST(CliMonitor, FailedRunsArePrintedAndMonitoringGoesOn) {
    // Nothing listens on port 9 of loopback: each run fails at once.
    QProcess cli;
    testing::startCli(cli, {"monitor", "127.0.0.1:9", "--every", "1s"});
    QByteArray output;
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return output.count("failed: ") >= 2; }, 20s))
        << output.toStdString();
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(5000));
    EXPECT_EQ(cli.exitCode(), 0);
    output += cli.readAllStandardOutput();
    EXPECT_TRUE(output.contains("\u2014 The last run couldn't complete.\n"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("\u2014 The last 2 runs couldn't complete.\n"))
        << output.toStdString();
}

TEST(CliMonitor, TheInternetNeedsTheStoredAgreementAndSendsNothingWithout) {
    QTemporaryDir certDir;
    const testing::TestCertificate cert = testing::TestCertificate::make(certDir.path());
    testing::SpeedServiceStandIn service(
        testing::SpeedServiceStandIn::Options{.certFile = cert.certFile, .keyFile = cert.keyFile});
    service.start();
    QTemporaryDir home;
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(TARVIK_CLI_PATH), {"monitor", "internet", "--every", "1s", "--service",
                                                service.origin(), "--cacert", cert.certFile});
    ASSERT_TRUE(testing::waitUntil([&] { return cli.state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(cli.exitCode(), 2);
    EXPECT_TRUE(cli.readAllStandardError().contains("tarvik-cli internet"));
    EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
    EXPECT_EQ(service.probeRequests() + service.downloadRequests() + service.traceRequests(), 0);
}

TEST(CliMonitor, UsageErrorsExitWithStatusTwo) {
    const QStringList cases[] = {
        {"monitor"},
        {"monitor", ""},
        {"monitor", "10.0.0.2:0"},
        {"monitor", "10.0.0.2:70000"},
        {"monitor", "[fd00::2]:x"},
        {"monitor", "10.0.0.2", "--every", "0s"},
        {"monitor", "10.0.0.2", "--every", "5d"},
        {"monitor", "10.0.0.2", "--every"},
        {"monitor", "internet", "--service", "http://127.0.0.1:1"},
    };
    for (const QStringList& arguments : cases) {
        QProcess cli;
        testing::startCli(cli, arguments);
        ASSERT_TRUE(cli.waitForFinished(5000));
        EXPECT_EQ(cli.exitCode(), 2) << arguments.join(' ').toStdString();
    }
}

}  // namespace
}  // namespace tarvik
