#include "client/client_controller.h"

#include "client/speed_test_runner.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "internet/bottleneck.h"
#include "protocol/server_handlers.h"
#include "server/tarvik_server.h"
#include "support/fake_mdns.h"
#include "support/http_test_client.h"
#include "support/recording_proxy.h"
#include "support/scripted_server.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::FakeBrowse;
using testing::found;

class ClientControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        history = std::make_unique<HistoryStore>(_dir.filePath("h.db"));
        writer = std::make_unique<HistoryWriter>(_dir.filePath("h.db"));
    }

    // The rows handed to the writer so far, once they are in the file.
    QList<HistoryEntry> writtenRows() {
        EXPECT_TRUE(testing::waitUntil([this] { return writer->pending() == 0; }));
        return history->allEntries();
    }

    std::unique_ptr<ClientController> make(
        QThread* engine = nullptr,
        const std::function<void(ClientController::Options&)>& adjust = {}) {
        auto discovery = std::make_unique<TarvikDiscovery>(
            [this](QString) -> QCoro::Task<std::unique_ptr<MdnsBrowse>> {
                auto b = std::make_unique<FakeBrowse>();
                browse = b.get();
                co_return b;
            });
        ClientController::Options options{
            .engineThread = engine,
            .runnerFactory =
                [this](const QString& url) {
                    ++runners;
                    return std::make_unique<SpeedTestRunner>(
                        url, SpeedTestRunner::Settings{.window = 600ms, .grace = 200ms});
                },
            .networkIdentity = [] { return std::optional<QString>("192.168.1.0/24"); },
            .lanCandidates = [] { return QStringList{"192.168.1.20"}; },
            .requestTimeout = 500ms};
        if (adjust) {
            adjust(options);
        }
        return std::make_unique<ClientController>([] { return QStringLiteral("Laptop"); },
                                                  std::move(discovery), *writer,
                                                  std::move(options));
    }

    static void finish(QCoro::Task<> task) { ASSERT_TRUE(testing::finish(std::move(task))); }

    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<HistoryWriter> writer;
    FakeBrowse* browse = nullptr;
    int runners = 0;

private:
    QTemporaryDir _dir;
};

std::unique_ptr<TarvikServer> realServer(std::vector<TestResultRecord>& posted,
                                         QString networkType = "ethernet") {
    auto server = std::make_unique<TarvikServer>(
        std::make_unique<ProtocolHandlers>(
            [networkType] {
                return ServerIdentity{"Den", "linux", networkType};
            },
            [&posted](const TestResultRecord& r) { posted.push_back(r); },
            [](const std::optional<QString>&) { return false; }),
        TarvikServer::Settings{.firstPort = 0, .lastPort = 0});
    server->start();
    return server;
}

DiscoveredServer at(const TarvikServer& server) {
    return {"", "", "127.0.0.1", *server.port()};
}

TEST_F(ClientControllerTest, AutoSelectsTheOnlyKnownServer) {
    auto c = make();
    finish(c->startBrowsing());
    browse->publish({found("A", 52520, {{"192.168.1.20", false}})});
    ASSERT_TRUE(c->selected());
    EXPECT_EQ(c->selected()->name, "A");

    auto two = make();
    finish(two->startBrowsing());
    browse->publish({found("A", 52520, {{"192.168.1.20", false}}),
                     found("B", 52520, {{"192.168.1.21", false}})});
    EXPECT_FALSE(two->selected());
}

TEST_F(ClientControllerTest, FullRunRecordsSentRowAndPostsTheResultBack) {
    std::vector<TestResultRecord> posted;
    const auto server = realServer(posted);
    auto c = make();
    c->select(at(*server));
    QList<ClientPhase> phases;
    QObject::connect(c.get(), &ClientController::changed, [&] {
        if (phases.isEmpty() || phases.last() != c->phase()) {
            phases.append(c->phase());
        }
    });
    auto first = c->runTest();
    auto second = c->runTest();  // already testing: nothing
    finish(std::move(first));
    ASSERT_EQ(c->phase(), ClientPhase::result) << c->errorMessage().value_or("").toStdString();
    EXPECT_EQ(runners, 1);
    EXPECT_EQ(phases, (QList<ClientPhase>{ClientPhase::testing, ClientPhase::result}));
    EXPECT_EQ(c->identity()->name, "Den");
    EXPECT_TRUE(c->sameHost());  // the server is on loopback
    EXPECT_GT(c->result()->downloadMbps, 0);
    EXPECT_DOUBLE_EQ(c->liveProgress(), 1.0);

    const QList<HistoryEntry> rows = writtenRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].direction, "sent");
    EXPECT_EQ(rows[0].myRole, "client");
    EXPECT_EQ(rows[0].peerName, "Den");
    EXPECT_EQ(rows[0].peerKind, "app");
    EXPECT_EQ(rows[0].networkType, "ethernet");
    EXPECT_EQ(rows[0].networkId, QStringLiteral("192.168.1.0/24"));
    EXPECT_TRUE(rows[0].sameHost);
    EXPECT_DOUBLE_EQ(rows[0].dlMbps, c->result()->downloadMbps);

    ASSERT_TRUE(testing::waitUntil([&] { return posted.size() == 1; }));
    EXPECT_EQ(posted[0].deviceName, "Laptop");
    EXPECT_EQ(posted[0].clientKind, "app");
    EXPECT_DOUBLE_EQ(posted[0].ulMbps, c->result()->uploadMbps);
}

// What each kind of request of a LAN run must and must not carry on the wire. Uploads are raw
// bytes: a form label or a 100-continue wait would change what a proxy or the server does.
TEST_F(ClientControllerTest, EveryRequestOfARunCarriesTheHeadersOfItsKind) {
    std::vector<TestResultRecord> posted;
    const auto server = realServer(posted);
    testing::RecordingProxy proxy(*server->port());
    auto c = make();
    c->select({"", "", "127.0.0.1", proxy.port()});
    finish(c->runTest());
    ASSERT_EQ(c->phase(), ClientPhase::result) << c->errorMessage().value_or("").toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return posted.size() == 1; }));

    struct Kind {
        QByteArray method;
        QByteArray path;
        std::optional<QByteArray> contentType;  // none: no content type at all
        bool body;
    };
    const std::vector<Kind> kinds{
        {"GET", "/api/info", std::nullopt, false},
        {"GET", "/api/empty", std::nullopt, false},
        {"GET", "/api/garbage", std::nullopt, false},
        {"POST", "/api/empty", std::nullopt, true},
        {"POST", "/api/result", QByteArray("application/json"), true},
    };
    for (const Kind& kind : kinds) {
        int seen = 0;
        for (const testing::RecordedRequest& head : proxy.requests()) {
            if (head.method != kind.method || head.path() != kind.path) {
                continue;
            }
            ++seen;
            SCOPED_TRACE(kind.method.toStdString() + ' ' + head.target.toStdString());
            EXPECT_EQ(head.header("content-type"), kind.contentType);
            EXPECT_EQ(head.header("expect"), std::nullopt);
            if (kind.body) {
                EXPECT_TRUE(head.header("content-length") || head.header("transfer-encoding"));
            }
        }
        EXPECT_GT(seen, 0) << kind.method.toStdString() << ' ' << kind.path.toStdString();
    }
}

// A laptop on Wi-Fi that tested a wired desktop: its row keeps the desktop's link as before and
// its own beside it, and the internet verdict on this laptop compares with its own link.
TEST_F(ClientControllerTest, ARowKeepsThisDevicesOwnLinkForTheInternetVerdict) {
    std::vector<TestResultRecord> posted;
    const auto server = realServer(posted, "ethernet");
    auto c = make(nullptr, [](ClientController::Options& o) {
        o.networkTypeLookup = [] { return QStringLiteral("wifi"); };
        o.sameHostPeer = [](const QString&, const QStringList&) { return false; };
    });
    c->select(at(*server));
    finish(c->runTest());
    ASSERT_EQ(c->phase(), ClientPhase::result);
    const QList<HistoryEntry> rows = writtenRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].networkType, "ethernet");
    EXPECT_EQ(rows[0].ownNetworkType, "wifi");

    const auto now = std::chrono::system_clock::now();
    const double lan = rows[0].dlMbps;
    const BottleneckAssessment onWifi =
        assessBottleneck(rows, QStringLiteral("192.168.1.0/24"), "wifi", now, lan * 4);
    EXPECT_EQ(onWifi.lanMbps, lan);
    EXPECT_EQ(onWifi.verdict, BottleneckCase::lanLimited);
    EXPECT_TRUE(onWifi.lanReferenceWasWireless());  // the note speaks of this laptop's Wi-Fi
    const BottleneckAssessment onCable =
        assessBottleneck(rows, QStringLiteral("192.168.1.0/24"), "ethernet", now, lan * 4);
    EXPECT_EQ(onCable.verdict, BottleneckCase::unknown);
}

TEST_F(ClientControllerTest, RunnerOnTheEngineThread) {
    QThread engine;
    engine.start();
    {
        std::vector<TestResultRecord> posted;
        const auto server = realServer(posted, "");
        auto c = make(&engine);
        c->select(at(*server));
        finish(c->runTest());
        EXPECT_EQ(c->phase(), ClientPhase::result);
        ASSERT_EQ(writtenRows().size(), 1);
        EXPECT_EQ(history->allEntries()[0].networkType, "");  // missing in the answer: empty
    }
    engine.quit();
    engine.wait();
}

TEST_F(ClientControllerTest, FailuresBeforeTheRunAreWorded) {
    testing::ScriptedServer broken([](const testing::ScriptedRequest& request) {
        if (request.path == "/api/info") {
            return testing::ScriptedReply{.status = 503};
        }
        return testing::ScriptedReply{};
    });
    auto c = make();
    c->select({"", "", "127.0.0.1", broken.port()});
    finish(c->runTest());
    EXPECT_EQ(c->phase(), ClientPhase::error);
    EXPECT_EQ(c->errorMessage(), QStringLiteral("Exception: Server responded 503"));
    EXPECT_EQ(runners, 0);

    const quint16 closed = testing::closedPort();
    c->select({"", "", "127.0.0.1", closed});
    finish(c->runTest());  // a retry after an error starts a new run
    EXPECT_EQ(c->phase(), ClientPhase::error);
    EXPECT_TRUE(c->errorMessage()->startsWith("Nothing answered at that address."));
    EXPECT_TRUE(writtenRows().isEmpty());
}

TEST_F(ClientControllerTest, HostileInfoAnswersFailTheRunWithoutCrashingOrGrowing) {
    const QByteArray deep =
        "{\"name\":" + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}";
    const QByteArray deepSmall =
        "{\"name\":" + QByteArray(30'000, '[') + QByteArray(30'000, ']') + "}";
    const QString tooLarge =
        QStringLiteral("FormatException: the server's info answer is larger than 65536 bytes");
    const QString notObject =
        QStringLiteral("FormatException: the server's info answer is not a JSON object");
    const struct {
        const char* what;
        testing::ScriptedReply reply;
        QString error;
    } cases[] = {
        {"100,000 levels (200 KB)", {.body = deep}, tooLarge},
        {"30,000 levels in 60 KB", {.body = deepSmall}, notObject},
        {"a name that is an array",
         {.body = R"({"name":["Den"]})"},
         R"(FormatException: the server's info answer has a container as "name")"},
        {"a body without end", {.kind = testing::ScriptedReply::Kind::streamEndlessly}, tooLarge},
    };
    for (const auto& c : cases) {
        testing::ScriptedServer hostile([&](const testing::ScriptedRequest&) { return c.reply; });
        auto controller = make();
        controller->select({"", "", "127.0.0.1", hostile.port()});
        finish(controller->runTest());
        EXPECT_EQ(controller->phase(), ClientPhase::error) << c.what;
        EXPECT_EQ(controller->errorMessage(), c.error) << c.what;
        EXPECT_FALSE(controller->identity()) << c.what;
        EXPECT_EQ(runners, 0) << c.what;
        // Cut off at the body cap: the server got no further than what socket buffers hold.
        EXPECT_LT(hostile.bodyBytesSent(), 64 * 1024 * 1024) << c.what;
        EXPECT_EQ(hostile.requests().size(), 1) << c.what;

        // The manual address dialog takes the same path.
        bool added = true;
        bool done = false;
        auto probe = [](ClientController& cc, quint16 port, bool& ok, bool& d) -> QCoro::Task<> {
            ok = co_await cc.addManualServer("127.0.0.1", port);
            d = true;
        }(*controller, hostile.port(), added, done);
        ASSERT_TRUE(testing::waitUntil([&] { return done; })) << c.what;
        EXPECT_FALSE(added) << c.what;
    }
}

TEST_F(ClientControllerTest, IdentityFieldsAreStoredCutAndWithoutControls) {
    const QByteArray longName(60'000, 'n');
    testing::ScriptedServer server([&](const testing::ScriptedRequest&) {
        return testing::ScriptedReply{.body = R"({"name":"Den\u001b[2J\nfake","model":")" +
                                              longName + R"(","network_type":7})"};
    });
    auto c = make();
    bool done = false;
    auto probe = [](ClientController& cc, quint16 port, bool& d) -> QCoro::Task<> {
        EXPECT_TRUE(co_await cc.addManualServer("127.0.0.1", port));
        d = true;
    }(*c, server.port(), done);
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    ASSERT_EQ(c->manualServers().size(), 1);
    const QChar replaced = QChar::ReplacementCharacter;
    EXPECT_EQ(c->manualServers()[0].name,
              QStringLiteral("Den") + replaced + "[2J" + replaced + "fake");
    EXPECT_EQ(c->manualServers()[0].model, QString(64, u'n'));
}

TEST_F(ClientControllerTest, CancelDuringTheInfoRequestWinsOverItsLateAnswer) {
    testing::ScriptedServer silent([](const testing::ScriptedRequest&) {
        return testing::ScriptedReply{.kind = testing::ScriptedReply::Kind::silent};
    });
    auto c = make();
    c->select({"", "", "127.0.0.1", silent.port()});
    auto run = c->runTest();
    EXPECT_EQ(c->phase(), ClientPhase::testing);
    c->cancelTest();
    EXPECT_EQ(c->phase(), ClientPhase::browsing);
    // The request is cut at once, well before its 500 ms time-out (Ctrl-C in tarvik-cli test).
    EXPECT_TRUE(testing::finish(std::move(run), 250ms));
    EXPECT_EQ(c->phase(), ClientPhase::browsing);
    EXPECT_FALSE(c->errorMessage());
    EXPECT_TRUE(c->selected());
}

TEST_F(ClientControllerTest, ManualServersAreProbedKeptOnceAndSelected) {
    std::vector<TestResultRecord> posted;
    const auto server = realServer(posted);
    auto c = make();
    bool added = false;
    auto add = [&](QString host, quint16 port) {
        bool done = false;
        auto t = [](ClientController& cc, QString h, quint16 p, bool& ok,
                    bool& d) -> QCoro::Task<> {
            ok = co_await cc.addManualServer(h, p);
            d = true;
        }(*c, host, port, added, done);
        testing::waitUntil([&] { return done; });
    };
    add("127.0.0.1", *server->port());
    EXPECT_TRUE(added);
    add("127.0.0.1", *server->port());
    EXPECT_TRUE(added);
    ASSERT_EQ(c->manualServers().size(), 1);
    EXPECT_EQ(c->manualServers()[0].name, "Den");
    EXPECT_EQ(c->selected()->model, "linux");

    const quint16 closed = testing::closedPort();
    add("127.0.0.1", closed);
    EXPECT_FALSE(added);
    EXPECT_EQ(c->manualServers().size(), 1);
}

TEST_F(ClientControllerTest, NoNotificationAfterDispose) {
    auto c = make();
    QSignalSpy spy(c.get(), &ClientController::changed);
    c->dispose();
    c->select({"", "", "127.0.0.1", 1});
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace tarvik
