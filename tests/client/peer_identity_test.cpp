// Who a peer is, end to end: real servers and a real client, each with its own device id and
// history, and the cards the client's history makes of what they wrote.

#include "client/client_controller.h"
#include "client/speed_test_runner.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "protocol/server_handlers.h"
#include "server/server_controller.h"
#include "server/tarvik_server.h"
#include "support/fake_mdns.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// One installation: a name, a device id and a history file of its own.
struct Installation {
    explicit Installation(const QTemporaryDir& dir, const QString& file, QString deviceName)
        : name(std::move(deviceName)),
          id(QUuid::createUuid().toString(QUuid::WithoutBraces)),
          store(dir.filePath(file)),
          writer(dir.filePath(file)) {}

    QList<HistoryEntry> rows() {
        EXPECT_TRUE(testing::waitUntil([this] { return writer.pending() == 0; }));
        return store.allEntries();
    }

    QString name;
    QString id;
    HistoryStore store;
    HistoryWriter writer;
};

class PeerIdentityTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }

    std::unique_ptr<Installation> installation(const QString& file, const QString& name) {
        return std::make_unique<Installation>(_dir, file, name);
    }

    std::unique_ptr<ServerController> server(Installation& at, int resultsPerHour = 30) {
        auto controller = std::make_unique<ServerController>(
            [&at] { return at.name; }, at.writer, registrar.fn(),
            ServerController::Options{
                .serverFactory =
                    [resultsPerHour](std::unique_ptr<ProtocolHandlers> handlers) {
                        return std::make_unique<TarvikServer>(
                            std::move(handlers),
                            TarvikServer::Settings{
                                .firstPort = 0, .lastPort = 0, .resultsPerHour = resultsPerHour});
                    },
                .lanCandidates = [] { return QStringList{}; },
                .deviceId = [&at] { return at.id; }});
        EXPECT_TRUE(testing::finish(controller->start()));
        return controller;
    }

    std::unique_ptr<ClientController> client(Installation& at) {
        return std::make_unique<ClientController>(
            [&at] { return at.name; },
            std::make_unique<TarvikDiscovery>(
                [](QString) -> QCoro::Task<std::unique_ptr<MdnsBrowse>> {
                    co_return std::make_unique<testing::FakeBrowse>();
                }),
            at.writer,
            ClientController::Options{.runnerFactory =
                                          [](const QString& url) {
                                              return std::make_unique<SpeedTestRunner>(
                                                  url, SpeedTestRunner::Settings{.window = 600ms,
                                                                                 .grace = 200ms});
                                          },
                                      .networkIdentity = [] { return std::optional<QString>(); },
                                      .lanCandidates = [] { return QStringList{}; },
                                      .requestTimeout = 2s,
                                      .deviceId = [&at] { return at.id; }});
    }

    static void testAgainst(ClientController& c, const ServerController& s) {
        c.select({QString(), QString(), QStringLiteral("127.0.0.1"), *s.port()});
        ASSERT_TRUE(testing::finish(c.runTest()));
        ASSERT_EQ(c.phase(), ClientPhase::result) << c.errorMessage().value_or("").toStdString();
    }

    testing::FakeRegistrar registrar;

private:
    QTemporaryDir _dir;
};

// Two machines left at one name are two cards; one renamed is still one card, under its new
// name; each end records the other's id and address.
TEST_F(PeerIdentityTest, CardsFollowDeviceIdsNotNames) {
    auto laptop = installation("laptop.db", "Laptop");
    auto nas = installation("nas.db", "Tarvik on linux");
    auto pi = installation("pi.db", "Tarvik on linux");
    const auto nasServer = server(*nas);
    const auto piServer = server(*pi);
    const auto tester = client(*laptop);

    testAgainst(*tester, *nasServer);
    EXPECT_EQ(tester->identity()->id, nas->id);
    EXPECT_FALSE(tester->resultNotRecorded());
    testAgainst(*tester, *piServer);
    ASSERT_EQ(laptop->rows().size(), 2);
    QList<PeerSummary> cards = laptop->store.peerSummaries();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].peerKey, "id:" + pi->id);
    EXPECT_EQ(cards[1].peerKey, "id:" + nas->id);
    EXPECT_EQ(cards[0].peerName, "Tarvik on linux");
    EXPECT_TRUE(cards[0].nameShared && cards[1].nameShared);
    EXPECT_EQ(cards[0].latest.peerAddress, "127.0.0.1");

    // The server's side: the client's id and address.
    const QList<HistoryEntry> received = nas->rows();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].peerId, laptop->id);
    EXPECT_EQ(received[0].peerAddress, "127.0.0.1");
    EXPECT_EQ(received[0].peerName, "Laptop");

    // The NAS is renamed and restarted under the same id.
    nas->name = QStringLiteral("Office NAS");
    ASSERT_TRUE(testing::finish(nasServer->stop()));
    ASSERT_TRUE(testing::finish(nasServer->start()));
    testAgainst(*tester, *nasServer);
    ASSERT_EQ(laptop->rows().size(), 3);
    cards = laptop->store.peerSummaries();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].peerName, "Office NAS");
    EXPECT_EQ(cards[0].testCount, 2);
    EXPECT_FALSE(cards[0].nameShared);
    EXPECT_EQ(cards[1].testCount, 1);

    // The announcement carries the id too.
    ASSERT_FALSE(registrar.registered.isEmpty());
    EXPECT_TRUE(registrar.registered.last().txtRecord.contains("id=" + nas->id.toLatin1()));
}

// A server that does not take the result says so, and the client says so in words; the
// client's own row is kept.
TEST_F(PeerIdentityTest, AResultTheServerRefusesIsSaid) {
    auto laptop = installation("laptop.db", "Laptop");
    auto nas = installation("nas.db", "NAS");
    const auto strict = server(*nas, 0);
    const auto tester = client(*laptop);
    testAgainst(*tester, *strict);
    EXPECT_EQ(tester->resultNotRecorded(),
              QStringLiteral(
                  "The server did not record this result: too many results from this address"));
    EXPECT_EQ(laptop->rows().size(), 1);
    EXPECT_TRUE(nas->rows().isEmpty());

    // A new run starts without the old refusal.
    const auto fine = server(*nas);
    testAgainst(*tester, *fine);
    EXPECT_FALSE(tester->resultNotRecorded());
}

}  // namespace
}  // namespace tarvik
