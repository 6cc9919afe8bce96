#include "server/server_controller.h"

#include "history/history_store.h"
#include "history/history_writer.h"
#include "protocol/server_handlers.h"
#include "server/tarvik_server.h"
#include "support/fake_mdns.h"
#include "support/http_test_client.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

class ServerControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        history = std::make_unique<HistoryStore>(historyPath());
        writer = std::make_unique<HistoryWriter>(historyPath());
    }

    QString historyPath() const { return _dir.filePath("h.db"); }

    std::unique_ptr<ServerController> make(ServerController::Options options = {}) {
        if (!options.serverFactory) {
            options.serverFactory = [this](std::unique_ptr<ProtocolHandlers> handlers) {
                ++serversMade;
                return std::make_unique<TarvikServer>(
                    std::move(handlers),
                    TarvikServer::Settings{
                        .firstPort = 0, .lastPort = 0, .busyTimeout = busyTimeout});
            };
        }
        if (!options.lanCandidates) {
            options.lanCandidates = [this] { return candidates; };
        }
        return std::make_unique<ServerController>([this] { return deviceName; }, *writer,
                                                  registrar.fn(), std::move(options));
    }

    static void run(QCoro::Task<> task) { ASSERT_TRUE(testing::finish(std::move(task))); }

    static void post(const ServerController& c, const char* name, const char* kind,
                     const char* source = "127.0.0.2") {
        const auto r = testing::offThread([&] {
            // A result is taken only from the client that just ran a test here.
            testing::httpRequest(
                "http://127.0.0.1:" + std::to_string(*c.port()) + "/api/garbage?ckSize=1",
                {.sourceAddress = source, .keepBody = false});
            return testing::httpRequest(
                "http://127.0.0.1:" + std::to_string(*c.port()) + "/api/result",
                {.method = "POST",
                 .body =
                     QStringLiteral(
                         R"({"device_name":"%1","dl_mbps":1,"ul_mbps":2,"ping_ms":3,"jitter_ms":4,"client_kind":"%2"})")
                         .arg(name, kind)
                         .toUtf8(),
                 .sourceAddress = source});
        });
        ASSERT_EQ(r.status, 200);
    }

    QString deviceName = QStringLiteral("Den");
    QStringList candidates{"192.168.1.20", "10.0.0.5"};
    std::chrono::milliseconds busyTimeout = 10s;
    int serversMade = 0;
    testing::FakeRegistrar registrar;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<HistoryWriter> writer;

private:
    QTemporaryDir _dir;
};

TEST_F(ServerControllerTest, StartRunsOneServerWithAddressIdentityAndAnnouncement) {
    auto c = make();
    QSignalSpy spy(c.get(), &ServerController::changed);
    run(c->start());
    run(c->start());  // finds it running
    EXPECT_EQ(serversMade, 1);
    EXPECT_EQ(c->state(), ServerState::running);
    ASSERT_TRUE(c->port());
    EXPECT_EQ(c->selectedLanIp(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(c->networkId(), QStringLiteral("192.168.1.0/24"));
    EXPECT_EQ(c->networkType(), "unknown");
    EXPECT_EQ(c->serverUrl(), QStringLiteral("http://192.168.1.20:%1").arg(*c->port()));
    ASSERT_EQ(registrar.registered.size(), 1);
    EXPECT_EQ(registrar.registered[0].instanceName, "Den");
    EXPECT_EQ(registrar.registered[0].port, *c->port());
    EXPECT_GE(spy.count(), 2);  // starting, then running

    const auto info = testing::offThread([&] {
        return testing::httpRequest("http://127.0.0.1:" + std::to_string(*c->port()) + "/api/info");
    });
    EXPECT_EQ(
        info.body,
        QByteArray(
            R"({"name":"Den","model":"linux","network_type":"unknown","version":"1","same_host":true})"));

    run(c->stop());
    EXPECT_EQ(c->state(), ServerState::idle);
    EXPECT_EQ(c->port(), std::nullopt);
    EXPECT_TRUE(c->lanCandidates().isEmpty());
    EXPECT_EQ(registrar.unregistered, 1);
}

TEST_F(ServerControllerTest, StopDuringStartLeavesNothingRunning) {
    SignalFlag gate;
    registrar.gate = &gate;
    auto c = make();
    auto start = c->start();
    auto stop = c->stop();
    EXPECT_EQ(c->state(), ServerState::starting);
    gate.raise();
    ASSERT_TRUE(testing::waitUntil([&] { return c->state() == ServerState::idle; }));
    EXPECT_EQ(c->port(), std::nullopt);
    EXPECT_EQ(registrar.unregistered, 1);
}

TEST_F(ServerControllerTest, NoLanAddressStillRunsWithoutAUrlAndNoMdnsIsNoFailure) {
    candidates.clear();
    registrar.fail = true;
    auto c = make();
    run(c->start());
    EXPECT_EQ(c->state(), ServerState::running);
    EXPECT_TRUE(c->port());
    EXPECT_EQ(c->serverUrl(), std::nullopt);
    EXPECT_EQ(c->networkId(), std::nullopt);
    EXPECT_FALSE(c->advertising());
}

TEST_F(ServerControllerTest, PreferredAddressSurvivesARestartUnlessItIsGone) {
    auto c = make();
    run(c->start());
    c->selectLanIp("10.0.0.5");
    c->selectLanIp("172.16.0.1");  // not a candidate: ignored
    EXPECT_EQ(c->selectedLanIp(), QStringLiteral("10.0.0.5"));
    run(c->stop());
    run(c->start());
    EXPECT_EQ(c->selectedLanIp(), QStringLiteral("10.0.0.5"));
    run(c->stop());
    candidates = {"192.168.1.20"};
    run(c->start());
    EXPECT_EQ(c->selectedLanIp(), QStringLiteral("192.168.1.20"));
}

TEST_F(ServerControllerTest, FailedStartIsWordedAndLeavesNoListener) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any));
    const quint16 port = taken.serverPort();
    auto c = make({.serverFactory = [port](std::unique_ptr<ProtocolHandlers> handlers) {
        return std::make_unique<TarvikServer>(
            std::move(handlers), TarvikServer::Settings{.firstPort = port, .lastPort = port});
    }});
    run(c->start());
    EXPECT_EQ(c->state(), ServerState::error);
    EXPECT_TRUE(c->errorMessage()->startsWith(
        QStringLiteral("TarvikServer: no free port in %1-%1 (").arg(port)))
        << c->errorMessage()->toStdString();
    EXPECT_EQ(c->port(), std::nullopt);
}

TEST_F(ServerControllerTest, KeepsFiftyResultsWritesAllToTheHistoryAndMarksSameHost) {
    auto c = make();
    run(c->start());
    for (int i = 0; i < 51; ++i) {
        // From two hosts: one may leave 30 an hour.
        const std::string source = "127.0.0." + std::to_string(2 + i % 2);
        post(*c, QString::number(i).toUtf8().constData(), "app", source.c_str());
    }
    ASSERT_TRUE(testing::waitUntil([&] { return history->allEntries(100).size() == 51; }));
    ASSERT_EQ(c->recentResults().size(), 50);
    EXPECT_EQ(c->recentResults().first().deviceName, "50");
    EXPECT_EQ(c->recentResults().last().deviceName, "1");
    const HistoryEntry newest = history->allEntries(1).first();
    EXPECT_EQ(newest.direction, "received");
    EXPECT_EQ(newest.myRole, "server");
    EXPECT_EQ(newest.peerKind, "app");
    EXPECT_EQ(newest.networkId, QStringLiteral("192.168.1.0/24"));
    EXPECT_TRUE(newest.sameHost);  // every loopback peer is this very machine

    TestResultRecord remote = c->recentResults().first();
    remote.peerIp = QStringLiteral("192.168.1.99");
    EXPECT_FALSE(c->isSameHostResult(remote));
    remote.peerIp = QStringLiteral("192.168.1.20");  // one of this machine's own addresses
    EXPECT_TRUE(c->isSameHostResult(remote));

    run(c->stop());
    EXPECT_EQ(c->recentResults().size(), 50);  // kept after a stop
}

TEST_F(ServerControllerTest, ALockedHistoryFileHoldsUpNoClientAndLosesNoResult) {
    auto c = make();  // the server answers on this thread, the controller's
    run(c->start());
    history->allEntries();  // the file and its tables exist
    {
        // Another process in the middle of a write of its own.
        SQLite::Database other(historyPath().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        QElapsedTimer clients;
        clients.start();
        post(*c, "First", "app");
        post(*c, "Second", "app");
        // A history write on this thread would sit out its busy wait between the two.
        EXPECT_LT(clients.elapsed(), 1500);
        ASSERT_TRUE(testing::waitUntil([&] { return c->recentResults().size() == 2; }));
        other.exec("COMMIT");
    }
    ASSERT_TRUE(testing::waitUntil([&] { return history->allEntries().size() == 2; }));
    EXPECT_EQ(history->allEntries().first().peerName, "Second");
}

TEST_F(ServerControllerTest, BusyOwnerAppearsAndLapsesThroughThePoll) {
    busyTimeout = 300ms;
    auto c = make({.busyPollInterval = 50ms});
    run(c->start());
    const auto download = testing::offThread([&] {
        return testing::httpRequest(
            "http://127.0.0.1:" + std::to_string(*c->port()) + "/api/garbage?ckSize=1",
            {.sourceAddress = "127.0.0.3", .keepBody = false});
    });
    ASSERT_EQ(download.status, 200);
    EXPECT_TRUE(
        testing::waitUntil([&] { return c->busyOwnerIp() == QStringLiteral("127.0.0.3"); }, 2s));
    EXPECT_TRUE(testing::waitUntil([&] { return !c->busyOwnerIp(); }, 2s));
}

TEST_F(ServerControllerTest, ServerOnAnEngineThreadReportsResultsOnThisOne) {
    QThread engine;
    engine.start();
    {
        auto c = make({.engineThread = &engine});
        run(c->start());
        post(*c, "Far", "app");
        ASSERT_TRUE(testing::waitUntil([&] { return c->recentResults().size() == 1; }));
        EXPECT_TRUE(testing::waitUntil([&] { return history->allEntries().size() == 1; }));
        run(c->stop());
    }
    engine.quit();
    engine.wait();
}

}  // namespace
}  // namespace tarvik
