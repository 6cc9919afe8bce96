// Two machines left at their default name, as two real `serve`s in UTS namespaces of their own
// (each its own host name and settings folder), tested by one real client: each server is named
// after its host, and the client's history keeps them apart by their ids.

#include "history/history_store.h"
#include "support/cli_namespace.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

using testing::CliNamespace;
using testing::startInNamespace;

bool machineHasAPrettyName() {
    QFile info(QStringLiteral("/etc/machine-info"));
    return info.open(QIODevice::ReadOnly) && info.readAll().contains("PRETTY_HOSTNAME=");
}

TEST(DeviceIdentityTest, TwoServersAtTheirDefaultNameAreTwoPeers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for network and UTS namespaces";
    }
    if (machineHasAPrettyName()) {
        GTEST_SKIP() << "this machine has a pretty host name, which every namespace shares";
    }
    const CliNamespace ns(QStringLiteral("tvk-uts"));
    ASSERT_TRUE(ns.ok());
    QTemporaryDir homes;
    ASSERT_TRUE(homes.isValid());

    const QStringList hosts{"tvk-alpha", "tvk-beta"};
    std::vector<std::unique_ptr<QProcess>> servers;
    QList<int> ports;
    for (const QString& host : hosts) {
        auto serve = std::make_unique<QProcess>();
        startInNamespace(*serve, ns, homes.filePath(host), {"serve", "--json"}, host);
        QByteArray output;
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                output += serve->readAllStandardOutput();
                return output.contains("\"serving\"");
            },
            20s))
            << host.toStdString() << ": " << serve->readAllStandardError().toStdString();
        const QJsonObject serving =
            QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
        const QString url = serving["urls"].toArray().first().toString();
        ports.append(url.section(':', -1).toInt());
        servers.push_back(std::move(serve));
    }
    ASSERT_NE(ports[0], ports[1]);

    const QString client = homes.filePath("client");
    for (int port : ports) {
        QProcess test;
        startInNamespace(test, ns, client, {"test", QStringLiteral("127.0.0.1:%1").arg(port)});
        ASSERT_TRUE(test.waitForFinished(90'000));
        ASSERT_EQ(test.exitCode(), 0) << test.readAllStandardError().toStdString();
    }
    for (const auto& serve : servers) {
        serve->terminate();
        EXPECT_TRUE(serve->waitForFinished(10'000));
    }

    HistoryStore history(client + "/data/tarvik/tarvik_history.db");
    const QList<PeerSummary> cards = history.peerSummaries();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].peerName, "Tarvik on tvk-beta");
    EXPECT_EQ(cards[1].peerName, "Tarvik on tvk-alpha");
    for (const PeerSummary& card : cards) {
        ASSERT_TRUE(card.latest.peerId) << card.peerName.toStdString();
        EXPECT_EQ(card.testCount, 1);
        EXPECT_EQ(card.latest.peerAddress, "127.0.0.1");
    }
    EXPECT_NE(cards[0].latest.peerId, cards[1].latest.peerId);

    // Each server kept its id in its own settings, and recorded the client under the client's.
    for (int i = 0; i < hosts.size(); ++i) {
        QFile settings(homes.filePath(hosts[i]) + "/config/tarvik/settings.conf");
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << settings.fileName().toStdString();
        EXPECT_TRUE(settings.readAll().contains(
            "device_id=" + cards[hosts.size() - 1 - i].latest.peerId->toLatin1()));
        HistoryStore received(homes.filePath(hosts[i]) + "/data/tarvik/tarvik_history.db");
        const QList<HistoryEntry> rows = received.allEntries();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].peerName, "Tarvik on " + QSysInfo::machineHostName())
            << "the client's own default name";
        EXPECT_TRUE(rows[0].peerId.has_value());
    }
}

}  // namespace
}  // namespace tarvik
