#include "core/app_version.h"
#include "support/cli_process.h"
#include "support/http_test_client.h"
#include "support/scripted_server.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

QJsonObject lastJsonLine(const QByteArray& output) {
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

TEST(CliTest, FailedRunPrintsThePhaseAndErrorAndExitsOne) {
    testing::ScriptedServer server([](const testing::ScriptedRequest& request) {
        if (request.path == "/api/info") {
            return testing::ScriptedReply{.body = R"({"name":"Fake","model":"linux"})"};
        }
        return testing::ScriptedReply{.status = 500};
    });
    QProcess cli;
    testing::startCli(cli, {"test", server.baseUrl() + "/", "--json"});
    ASSERT_TRUE(testing::waitUntil([&] { return cli.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(cli.exitCode(), 1);
    const QJsonObject result = lastJsonLine(cli.readAllStandardOutput());
    EXPECT_EQ(result["phase"].toString(), "error");
    EXPECT_EQ(result["failed_phase"].toString(), "ping");
    EXPECT_EQ(result["error"].toString(), "Exception: ping returned HTTP 500");
}

// An address as people paste it is used at once, never looked up as an announced name (which
// would wait for the LAN first): each form reaches the server and ends on its 500 at once.
TEST(CliTest, AddressFormsReachTheServerDirectly) {
    testing::ScriptedServer server([](const testing::ScriptedRequest& request) {
        if (request.path == "/api/info") {
            return testing::ScriptedReply{.body = R"({"name":"Fake","model":"linux"})"};
        }
        return testing::ScriptedReply{.status = 500};
    });
    const QString port = QString::number(server.port());
    for (const QString& form : {"127.0.0.1:" + port, "http://127.0.0.1:" + port,
                                "http://127.0.0.1:" + port + "/", "[::ffff:127.0.0.1]:" + port}) {
        QProcess cli;
        testing::startCli(cli, {"test", form, "--json"});
        ASSERT_TRUE(testing::waitUntil([&] { return cli.state() == QProcess::NotRunning; }, 20s))
            << form.toStdString();
        EXPECT_EQ(cli.exitCode(), 1) << form.toStdString();
        EXPECT_EQ(lastJsonLine(cli.readAllStandardOutput())["error"].toString(),
                  "Exception: ping returned HTTP 500")
            << form.toStdString();
    }
    QProcess https;
    testing::startCli(https, {"test", "https://127.0.0.1:" + port});
    ASSERT_TRUE(testing::waitUntil([&] { return https.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(https.exitCode(), 2);
    EXPECT_TRUE(https.readAllStandardError().contains("Tarvik servers answer plain http://"));
}

TEST(CliTest, HostileInfoAnswersEndTheRunWithAFormatErrorNotACrash) {
    const struct {
        const char* what;
        testing::ScriptedReply reply;
        const char* error;
    } cases[] = {
        {"100,000 levels",
         {.body = "{\"name\":" + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}"},
         "FormatException: the server's info answer is larger than 65536 bytes"},
        {"30,000 levels in 60 KB",
         {.body = "{\"name\":" + QByteArray(30'000, '[') + QByteArray(30'000, ']') + "}"},
         "FormatException: the server's info answer is not a JSON object"},
        {"a body without end",
         {.kind = testing::ScriptedReply::Kind::streamEndlessly},
         "FormatException: the server's info answer is larger than 65536 bytes"},
    };
    for (const auto& c : cases) {
        testing::ScriptedServer server([&](const testing::ScriptedRequest&) { return c.reply; });
        QProcess cli;
        testing::startCli(cli, {"test", server.baseUrl()});
        ASSERT_TRUE(testing::waitUntil([&] { return cli.state() == QProcess::NotRunning; }, 20s))
            << c.what;
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(cli.exitCode(), 1) << c.what;
        EXPECT_EQ(cli.readAllStandardError(),
                  QByteArray("Test failed during connect: ") + c.error + "\n")
            << c.what;
        EXPECT_LT(server.bodyBytesSent(), 64 * 1024 * 1024) << c.what;
    }
}

// A server that answers the ping and stalls the download: a run that is cancelled mid-way.
testing::ScriptedServer::Script stallingScript() {
    return [](const testing::ScriptedRequest& request) {
        if (request.path.startsWith("/api/garbage")) {
            return testing::ScriptedReply{.kind = testing::ScriptedReply::Kind::streamThenStall,
                                          .stallAfterBytes = 1024};
        }
        if (request.path == "/api/info") {
            return testing::ScriptedReply{.body = R"({"name":"Fake"})"};
        }
        return testing::ScriptedReply{};
    };
}

// Interrupts the run with SIGINT once `marker` has been printed; answers all it printed.
QByteArray interruptAfter(QProcess& cli, const QByteArray& marker) {
    QByteArray output;
    EXPECT_TRUE(testing::waitUntil([&] {
        output += cli.readAllStandardOutput();
        return output.contains(marker);
    }));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    EXPECT_TRUE(testing::waitUntil([&] { return cli.state() == QProcess::NotRunning; }, 2s));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    return output + cli.readAllStandardOutput();
}

TEST(CliTest, CtrlCCancelsTheRunPrintsWhatWasMeasuredAndExits130) {
    testing::ScriptedServer server(stallingScript());
    QProcess cli;
    testing::startCli(cli, {"test", server.baseUrl()});
    const QByteArray output = interruptAfter(cli, "Measuring download");
    EXPECT_EQ(cli.exitCode(), 130);
    EXPECT_TRUE(cli.readAllStandardError().contains("Test cancelled"));
    // Ping and jitter were measured before the download began; nothing after that was.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\nPing +[0-9.]+ ms\\nJitter +[0-9.]+ ms\\n"))
                    .match(QString::fromUtf8(output))
                    .hasMatch())
        << output.toStdString();
    EXPECT_FALSE(output.contains("Download ")) << output.toStdString();
}

TEST(CliTest, CancelledJsonRunHasNullForWhatWasNotMeasured) {
    testing::ScriptedServer server(stallingScript());
    QProcess cli;
    testing::startCli(cli, {"test", server.baseUrl(), "--json"});
    // Nothing is printed before the end with --json: wait for the download to be asked for.
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto& seen = server.requests();
        return std::any_of(seen.begin(), seen.end(), [](const testing::ScriptedRequest& r) {
            return r.path.startsWith("/api/garbage");
        });
    }));
    const QByteArray output = interruptAfter(cli, "");
    EXPECT_EQ(cli.exitCode(), 130);
    const QJsonObject result = lastJsonLine(output);
    EXPECT_EQ(result["phase"].toString(), "cancelled");
    EXPECT_TRUE(result["ping_ms"].isDouble());
    EXPECT_TRUE(result["jitter_ms"].isDouble());
    EXPECT_TRUE(result["dl_mbps"].isNull()) << output.toStdString();
    EXPECT_TRUE(result["ul_mbps"].isNull());
    EXPECT_TRUE(result["latency_ms"].toObject()["download"].isNull());
    EXPECT_TRUE(result["grade"].isNull());
    EXPECT_TRUE(result["rpm"].isNull());
    EXPECT_EQ(result["version"].toString(), QString::fromLatin1(kAppVersion));
    const QDateTime stamp =
        QDateTime::fromString(result["timestamp"].toString(), Qt::ISODateWithMs);
    EXPECT_EQ(stamp.timeSpec(), Qt::UTC);
    EXPECT_LT(std::abs(stamp.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST(CliTest, UsageErrorsExitWithStatusTwo) {
    const QStringList cases[] = {{"test"},
                                 {"test", "--json"},
                                 {"test", "https://127.0.0.1:1"},
                                 {"test", "http://127.0.0.1:1/api/info"},
                                 {"test", "http://127.0.0.1:1", "extra"}};
    for (const QStringList& arguments : cases) {
        QProcess cli;
        testing::startCli(cli, arguments);
        ASSERT_TRUE(cli.waitForFinished(5000));
        EXPECT_EQ(cli.exitCode(), 2) << arguments.join(' ').toStdString();
    }
}

// A whole run with the real windows (about 30 s), from one command to the other.
TEST(CliTest, FullRunAgainstServeReportsFourFigures) {
    QProcess serve;
    testing::startCli(serve, {"serve", "--name", "Bench"});
    QByteArray served;
    ASSERT_TRUE(testing::waitUntil([&] {
        served += serve.readAllStandardOutput();
        return served.contains("Serving on");
    }));
    const QByteArray port = QRegularExpression(QStringLiteral("Serving on http://[0-9.]+:(\\d+)"))
                                .match(QString::fromUtf8(served))
                                .captured(1)
                                .toUtf8();

    QProcess test;
    testing::startCli(test, {"test", "http://127.0.0.1:" + port, "--json"});
    ASSERT_TRUE(test.waitForFinished(60000));
    EXPECT_EQ(test.exitCode(), 0) << test.readAllStandardError().toStdString();
    const QJsonObject result = lastJsonLine(test.readAllStandardOutput());
    EXPECT_EQ(result["phase"].toString(), "done");
    EXPECT_GT(result["ping_ms"].toDouble(), 0);
    EXPECT_GE(result["jitter_ms"].toDouble(), 0);
    EXPECT_GT(result["dl_mbps"].toDouble(), 100);
    EXPECT_GT(result["ul_mbps"].toDouble(), 100);
    // Latency under each load, what the worse load added with its grade, and responsiveness.
    const QJsonObject latency = result["latency_ms"].toObject();
    for (const char* phase : {"idle", "download", "upload"}) {
        EXPECT_GT(latency[phase].toDouble(), 0) << phase;
    }
    EXPECT_TRUE(result["bloat_ms"].isDouble());
    EXPECT_TRUE(QStringList({"A", "B", "C", "D", "F"}).contains(result["grade"].toString()))
        << result["grade"].toString().toStdString();
    EXPECT_GT(result["rpm"].toDouble(), 0);

    ::kill(static_cast<pid_t>(serve.processId()), SIGTERM);
    ASSERT_TRUE(serve.waitForFinished(5000));
    EXPECT_EQ(serve.exitCode(), 0);
}

}  // namespace
}  // namespace tarvik
