// Runs inside a network namespace with its own avahi-daemon (see in_mdns_namespace.sh).

#include "client/client_controller.h"
#include "client/speed_test_runner.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "platform/linux/avahi_mdns.h"
#include "server/server_controller.h"
#include "support/cli_process.h"
#include "support/http_test_client.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

void finish(QCoro::Task<> task) {
    ASSERT_TRUE(testing::finish(std::move(task)));
}

// What `tarvik-cli discover`, another process, lists.
QString discoverInAnotherProcess() {
    QProcess discover;
    testing::startCli(discover, {"discover", "--timeout", "3"});
    EXPECT_TRUE(testing::waitUntil([&] { return discover.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(discover.exitCode(), 0) << discover.readAllStandardError().toStdString();
    return QString::fromUtf8(discover.readAllStandardOutput());
}

TEST(MdnsEndToEnd, AnnouncedServerIsFoundTestedRecordedAndGoneAfterStop) {
    QTemporaryDir dir;
    HistoryStore serverHistory(dir.filePath("server.db"));
    HistoryStore clientHistory(dir.filePath("client.db"));
    HistoryWriter serverWriter(dir.filePath("server.db"));
    HistoryWriter clientWriter(dir.filePath("client.db"));
    AvahiMdns mdns;

    ServerController server([] { return QStringLiteral("Lab server"); }, serverWriter,
                            [&mdns](MdnsServiceInfo s) { return mdns.registerService(s); });
    finish(server.start());
    ASSERT_EQ(server.state(), ServerState::running);
    ASSERT_TRUE(server.advertising());

    const QString listed = discoverInAnotherProcess();
    const QRegularExpression line(
        QStringLiteral("^Lab server\\tlinux\\t(\\d+\\.\\d+\\.\\d+\\.\\d+):(\\d+)$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(listed);
    ASSERT_TRUE(match.hasMatch()) << listed.toStdString();
    EXPECT_EQ(match.captured(2).toInt(), *server.port());

    ClientController client(
        [] { return QStringLiteral("Lab client"); },
        std::make_unique<TarvikDiscovery>([&mdns](QString type) { return mdns.browse(type); }),
        clientWriter, {.runnerFactory = [](const QString& url) {
            return std::make_unique<SpeedTestRunner>(
                url, SpeedTestRunner::Settings{.window = 600ms, .grace = 200ms});
        }});
    finish(client.startBrowsing());
    ASSERT_TRUE(testing::waitUntil([&] { return client.selected().has_value(); }, 10s));
    EXPECT_EQ(client.selected()->name, "Lab server");
    EXPECT_EQ(client.selected()->host, match.captured(1));
    finish(client.runTest());
    ASSERT_EQ(client.phase(), ClientPhase::result)
        << client.errorMessage().value_or("").toStdString();

    ASSERT_TRUE(testing::waitUntil([&] { return clientWriter.pending() == 0; }));
    const QList<HistoryEntry> sent = clientHistory.allEntries();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].direction, "sent");
    EXPECT_EQ(sent[0].peerName, "Lab server");
    ASSERT_TRUE(testing::waitUntil([&] { return serverHistory.allEntries().size() == 1; }));
    const HistoryEntry received = serverHistory.allEntries()[0];
    EXPECT_EQ(received.direction, "received");
    EXPECT_EQ(received.peerName, "Lab client");
    EXPECT_EQ(received.peerKind, "app");

    // The command line finds the same server by its announced name, records and posts back.
    QProcess byName;
    testing::startCli(byName, {"test", "Lab server", "--json"});
    ASSERT_TRUE(testing::waitUntil([&] { return byName.state() == QProcess::NotRunning; }, 90s));
    EXPECT_EQ(byName.exitCode(), 0) << byName.readAllStandardError().toStdString();
    EXPECT_TRUE(byName.readAllStandardOutput().contains("\"phase\":\"done\""));
    ASSERT_TRUE(testing::waitUntil([&] { return serverHistory.allEntries().size() == 2; }));

    // A second service under the same name is renamed the way avahi does it.
    auto clash = [](AvahiMdns& m, QString& name) -> QCoro::Task<> {
        auto registration =
            co_await m.registerService(TarvikAdvertiser::buildService("Lab server", 9));
        name = registration->instanceName();
    };
    AvahiMdns other;
    QString renamed;
    auto clashing = clash(other, renamed);
    ASSERT_TRUE(testing::waitUntil([&] { return !renamed.isEmpty(); }, 15s));
    EXPECT_EQ(renamed, "Lab server #2");

    // `serve` under a name the LAN already has says the name it was given instead.
    QProcess serve;
    testing::startCli(serve, {"serve", "--name", "Lab server"});
    QByteArray served;
    const QRegularExpression announcedAs(QStringLiteral("Announced over mDNS as \"([^\"]*)\"\n"));
    QRegularExpressionMatch announcement;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            served += serve.readAllStandardOutput();
            announcement = announcedAs.match(QString::fromUtf8(served));
            return announcement.hasMatch();
        },
        15s))
        << served.toStdString();
    EXPECT_TRUE(announcement.captured(1).startsWith("Lab server #"))
        << announcement.captured(1).toStdString();
    serve.terminate();
    EXPECT_TRUE(serve.waitForFinished(5000));

    finish(client.stopBrowsing());
    finish(server.stop());
    EXPECT_FALSE(server.advertising());
    EXPECT_FALSE(discoverInAnotherProcess().contains("Lab server"));
}

}  // namespace
}  // namespace tarvik
