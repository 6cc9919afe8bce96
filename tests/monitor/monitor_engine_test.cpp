#include "monitor/monitor_engine.h"

#include "core/failure_wording.h"
#include "core/friendly_error.h"
#include "core/settings_service.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "internet/internet_controller.h"
#include "internet/internet_failure_wording.h"
#include "protocol/server_handlers.h"
#include "server/tarvik_server.h"
#include "support/http_test_client.h"
#include "support/memory_preferences.h"
#include "support/scripted_server.h"
#include "support/speed_service_standin.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::SpeedServiceStandIn;

std::unique_ptr<TarvikServer> realServer(ServerIdentity identity = {}) {
    auto server = std::make_unique<TarvikServer>(
        std::make_unique<ProtocolHandlers>([identity] { return identity; },
                                           [](const TestResultRecord&) {},
                                           [](const std::optional<QString>&) { return false; }),
        TarvikServer::Settings{.firstPort = 0, .lastPort = 0});
    server->start();
    return server;
}

// Runs one engine run to its answer.
std::optional<MonitorSample> runOnce(MonitorEngine& engine, const MonitorTarget& target,
                                     std::chrono::milliseconds timeout = 60s) {
    std::optional<MonitorSample> answer;
    auto run = [&]() -> QCoro::Task<> { answer = co_await engine.run(target); };
    EXPECT_TRUE(testing::finish(run(), timeout));
    return answer;
}

// A LAN runner that ends with an error event carrying no text.
class SilentFailureRunner : public SpeedTestRunner {
public:
    SilentFailureRunner() : SpeedTestRunner(QStringLiteral("http://127.0.0.1:9")) {}
    void run() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit progress(TestProgress{.phase = TestPhase::error});
                emit finished();
            },
            Qt::QueuedConnection);
    }
    void cancel() override {}
};

// A LAN runner that ends at once with a result, whatever its peer.
class FinishedRunner : public SpeedTestRunner {
public:
    FinishedRunner() : SpeedTestRunner(QStringLiteral("http://127.0.0.1:9")) {}
    void run() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit progress(TestProgress{.phase = TestPhase::done,
                                           .downloadMbps = 900,
                                           .uploadMbps = 800,
                                           .pingMs = 0.4,
                                           .jitterMs = 0.05,
                                           .progress = 1});
                emit finished();
            },
            Qt::QueuedConnection);
    }
    void cancel() override {}
};

class MonitorEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _certDir = std::make_unique<QTemporaryDir>();
        _cert = testing::TestCertificate::make(_certDir->path());
    }
    static void TearDownTestSuite() { _certDir.reset(); }

    void SetUp() override {
        _engineThread.start();
        _history = std::make_unique<HistoryStore>(_dir.filePath("history.db"));
        _writer = std::make_unique<HistoryWriter>(_dir.filePath("history.db"));
    }
    void TearDown() override {
        _engineThread.quit();
        _engineThread.wait();
    }

    // Short runs on a real engine thread, on a wired machine of 192.168.1.0/24.
    MonitorEngineSettings settings() {
        MonitorEngineSettings s;
        s.engineThread = &_engineThread;
        s.lan = {.window = 900ms, .grace = 300ms, .stallTimeout = 2s};
        s.internet.downloadWindow = 500ms;
        s.internet.uploadWindow = 500ms;
        s.internet.grace = 100ms;
        s.internet.idleSamples = 3;
        s.internet.sampleInterval = 30ms;
        s.internet.http.caFile = _cert.certFile;
        s.networkTypeLookup = [] { return QStringLiteral("ethernet"); };
        s.networkIdLookup = [] { return std::optional<QString>(QStringLiteral("192.168.1.0/24")); };
        return s;
    }

    std::unique_ptr<SpeedServiceStandIn> standIn() {
        auto service = std::make_unique<SpeedServiceStandIn>(
            SpeedServiceStandIn::Options{.certFile = _cert.certFile, .keyFile = _cert.keyFile});
        service->start();
        return service;
    }

    std::optional<InternetTestConsent> agreed() {
        _settings.acceptInternetTestDisclosure();
        return InternetTestConsent::granted(_settings);
    }

    // The history as read back, once every row handed to the writer is in the file.
    HistoryStore& history() {
        EXPECT_TRUE(testing::waitUntil([this] { return _writer->pending() == 0; }));
        return *_history;
    }
    HistoryWriter& writer() { return *_writer; }

private:
    static inline std::unique_ptr<QTemporaryDir> _certDir;
    static inline testing::TestCertificate _cert;
    QTemporaryDir _dir;
    QThread _engineThread;
    testing::MemoryPreferences _preferences;
    SettingsService _settings{_preferences, QStringLiteral("Tarvik on linux")};
    std::unique_ptr<HistoryStore> _history;
    std::unique_ptr<HistoryWriter> _writer;
};

// A monitored peer's runs are recorded as a LAN test from this machine records them: under the
// name the peer gives, with the peer's link type, this machine's own, and loopback as this
// machine, so the history shows one device and the internet verdict compares like with like.
TEST_F(MonitorEngineTest, ALanRunIsRecordedUnderThePeersOwnNameAsTheLanTestRecordsIt) {
    const auto server = realServer({"Office NAS", "linux", "wifi"});
    MonitorEngine engine = engineRunner(std::nullopt, &writer(), settings());
    const MonitorTarget target =
        MonitorTarget::lanPeer(QStringLiteral("127.0.0.1"), *server->port());
    const std::optional<MonitorSample> sample = runOnce(engine, target);
    ASSERT_TRUE(sample);
    ASSERT_TRUE(sample->isMeasured()) << sample->error.value_or("").toStdString();
    EXPECT_GT(*sample->downloadMbps, 0);
    EXPECT_GT(*sample->uploadMbps, 0);
    EXPECT_TRUE(sample->pingMs && sample->jitterMs);

    const QList<HistoryEntry> rows = history().allEntries();
    ASSERT_EQ(rows.size(), 1);
    const HistoryEntry& row = rows.first();
    EXPECT_EQ(row.peerName, "Office NAS");
    EXPECT_EQ(row.direction, "sent");
    EXPECT_EQ(row.myRole, "client");
    EXPECT_EQ(row.peerKind, "app");
    EXPECT_TRUE(row.sameHost);  // the peer is on loopback
    EXPECT_EQ(row.networkType, "wifi");
    EXPECT_EQ(row.ownNetworkType, "ethernet");
    EXPECT_EQ(row.networkId, "192.168.1.0/24");
    EXPECT_DOUBLE_EQ(row.dlMbps, *sample->downloadMbps);
    EXPECT_DOUBLE_EQ(row.ulMbps, *sample->uploadMbps);
    EXPECT_TRUE(history().internetEntries().isEmpty());
}

// A peer that does not say who it is still has its run measured and recorded, under its address.
TEST_F(MonitorEngineTest, APeerThatGivesNoNameIsRecordedUnderItsAddress) {
    MonitorEngineSettings s = settings();
    s.lanRunnerFactory = [](const QString&) { return std::make_unique<FinishedRunner>(); };
    s.lanCandidates = [] { return QStringList{QStringLiteral("192.168.1.20")}; };
    MonitorEngine engine = engineRunner(std::nullopt, &writer(), s);
    const quint16 port = testing::closedPort();
    const std::optional<MonitorSample> sample =
        runOnce(engine, MonitorTarget::lanPeer(QStringLiteral("127.0.0.1"), port));
    ASSERT_TRUE(sample && sample->isMeasured());
    const QList<HistoryEntry> rows = history().allEntries();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].peerName, QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_EQ(rows[0].networkType, "unknown");
    EXPECT_EQ(rows[0].ownNetworkType, "ethernet");
    EXPECT_TRUE(rows[0].sameHost);
}

TEST_F(MonitorEngineTest, AnInternetRunWithConsentWritesOneInternetRow) {
    const auto service = standIn();
    MonitorEngineSettings s = settings();
    s.internet.baseUrl = service->origin();
    // Network facts that fail are recorded as unknown, not as a failed run.
    s.networkTypeLookup = []() -> QString { throw std::runtime_error("no connectivity"); };
    MonitorEngine engine = engineRunner(agreed(), &writer(), s);
    const std::optional<MonitorSample> sample = runOnce(engine, MonitorTarget::internet());
    ASSERT_TRUE(sample);
    ASSERT_TRUE(sample->isMeasured()) << sample->error.value_or("").toStdString();

    const QList<InternetHistoryEntry> rows = history().internetEntries();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows.first().dlMbps, *sample->downloadMbps);
    EXPECT_TRUE(rows.first().grade);
    EXPECT_EQ(rows.first().networkType, "unknown");
    EXPECT_EQ(rows.first().networkId, "192.168.1.0/24");
    EXPECT_TRUE(history().allEntries().isEmpty());
    EXPECT_GT(service->downloadRequests(), 0);
    // The sample keeps what the metrics show of an internet run: its latency under load.
    ASSERT_TRUE(sample->latencyUnderLoad.has_value());
    EXPECT_TRUE(sample->latencyUnderLoad->idle.has_value());
    ASSERT_TRUE(sample->latencyUnderLoad->grade.has_value());
    EXPECT_EQ(gradeLetter(*sample->latencyUnderLoad->grade), rows.first().grade);
    EXPECT_EQ(sample->failedPhase, std::nullopt);
}

TEST_F(MonitorEngineTest, WithoutConsentNothingIsSentAndNothingWritten) {
    const auto service = standIn();
    MonitorEngineSettings s = settings();
    s.internet.baseUrl = service->origin();
    MonitorEngine engine = engineRunner(std::nullopt, &writer(), s);
    for (int run = 0; run < 2; ++run) {
        const std::optional<MonitorSample> sample = runOnce(engine, MonitorTarget::internet());
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->error, InternetController::consentMessage());
        EXPECT_FALSE(sample->downloadMbps);
    }
    testing::settle();
    EXPECT_EQ(service->probeRequests() + service->downloadRequests() + service->uploadRequests() +
                  service->traceRequests(),
              0);
    EXPECT_EQ(service->openConnections(), 0);
    EXPECT_TRUE(history().internetEntries().isEmpty());
}

TEST_F(MonitorEngineTest, WithoutAHistoryStoreRunsAreStillMeasured) {
    const auto server = realServer();
    MonitorEngine engine = engineRunner(std::nullopt, nullptr, settings());
    const std::optional<MonitorSample> sample =
        runOnce(engine, MonitorTarget::lanPeer(QStringLiteral("127.0.0.1"), *server->port()));
    ASSERT_TRUE(sample);
    EXPECT_TRUE(sample->isMeasured());
    EXPECT_TRUE(history().allEntries().isEmpty());
}

// An internet run that cannot reach the service: the reason a person reads on the schedule
// screen and from the command line is the internet test's sentence, not the platform's text.
// A person reads a failed run's reason: each target's test words it as that test does.
TEST_F(MonitorEngineTest, AFailedRunIsWordedAsItsTestWordsIt) {
    MonitorEngineSettings s = settings();
    const quint16 closed = testing::closedPort();
    s.internet.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(closed);
    MonitorEngine engine = engineRunner(agreed(), &writer(), s);
    const std::optional<MonitorSample> internet = runOnce(engine, MonitorTarget::internet());
    ASSERT_TRUE(internet);
    EXPECT_FALSE(internet->isMeasured());
    EXPECT_EQ(internet->error, internetFailureSentences().nothingAnswered);
    EXPECT_TRUE(history().internetEntries().isEmpty());

    const std::optional<MonitorSample> lan =
        runOnce(engine, MonitorTarget::lanPeer(QStringLiteral("127.0.0.1"), closed));
    ASSERT_TRUE(lan);
    EXPECT_FALSE(lan->isMeasured());
    EXPECT_EQ(lan->error, lanFailureSentences().nothingAnswered);
    EXPECT_TRUE(history().allEntries().isEmpty());
}

TEST_F(MonitorEngineTest, FailedRunsCarryTheRunnersTextOrTestFailed) {
    // A server that answers everything with 500: the runner's own words.
    testing::ScriptedServer closed(
        [](const testing::ScriptedRequest&) { return testing::ScriptedReply{.status = 500}; });
    MonitorEngine engine = engineRunner(std::nullopt, &writer(), settings());
    const std::optional<MonitorSample> refused =
        runOnce(engine, MonitorTarget::lanPeer(QStringLiteral("127.0.0.1"), closed.port()));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->isMeasured());
    EXPECT_FALSE(refused->error.value_or(QString()).isEmpty());
    EXPECT_EQ(refused->failedPhase, "ping");  // the phase the runner says it failed in

    MonitorEngineSettings s = settings();
    s.lanRunnerFactory = [](const QString&) { return std::make_unique<SilentFailureRunner>(); };
    MonitorEngine silent = engineRunner(std::nullopt, &writer(), s);
    const std::optional<MonitorSample> failed =
        runOnce(silent, MonitorTarget::lanPeer(QStringLiteral("127.0.0.1"), 9));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, "Test failed");
    EXPECT_EQ(failed->failedPhase, std::nullopt);  // it said none
    EXPECT_TRUE(history().allEntries().isEmpty());
}

TEST_F(MonitorEngineTest, CancelEndsTheRunInFlightAndEveryLaterRun) {
    const auto server = realServer();
    MonitorEngineSettings s = settings();
    s.lan.window = 20s;
    MonitorEngine engine = engineRunner(std::nullopt, &writer(), s);
    const MonitorTarget target =
        MonitorTarget::lanPeer(QStringLiteral("127.0.0.1"), *server->port());
    std::optional<MonitorSample> answer;
    auto run = [&]() -> QCoro::Task<> { answer = co_await engine.run(target); };
    auto task = run();
    testing::waitUntil([] { return false; }, 1500ms);  // into the download
    engine.cancel();
    ASSERT_TRUE(testing::waitUntil([&] { return answer.has_value(); }, 5s));
    EXPECT_EQ(answer->error, "Stopped before the run finished.");
    EXPECT_TRUE(history().allEntries().isEmpty());

    const std::optional<MonitorSample> later = runOnce(engine, target, 1s);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->error, "Stopped before the run finished.");
}

TEST_F(MonitorEngineTest, CancelBeforeTheRunnerBeginsStillStopsIt) {
    const auto server = realServer();
    MonitorEngineSettings s = settings();
    s.lan.window = 20s;
    MonitorEngine engine = engineRunner(std::nullopt, &writer(), s);
    std::optional<MonitorSample> answer;
    auto run = [&]() -> QCoro::Task<> {
        answer = co_await engine.run(
            MonitorTarget::lanPeer(QStringLiteral("127.0.0.1"), *server->port()));
    };
    auto task = run();
    engine.cancel();  // the runner's start is still queued on the engine thread
    ASSERT_TRUE(testing::waitUntil([&] { return answer.has_value(); }, 5s));
    EXPECT_EQ(answer->error, "Stopped before the run finished.");
}

}  // namespace
}  // namespace tarvik
