#include "internet/internet_controller.h"

#include "core/failure_wording.h"
#include "internet/internet_failure_wording.h"

#include "core/settings_service.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "net/errors.h"
#include "support/memory_preferences.h"
#include "support/speed_service_standin.h"
#include "support/wait.h"

#include <QCoroSignal>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::SpeedServiceStandIn;

// A trace lookup held until the test lets it answer, as a slow network would.
class HeldTrace : public QObject {
    Q_OBJECT
public:
    QCoro::Task<std::optional<CloudflareTrace>> lookup() {
        ++started;
        if (!released) {
            co_await qCoro(this, &HeldTrace::release);
        }
        co_return CloudflareTrace{.ip = QStringLiteral("198.51.100.9"), .colo = std::nullopt};
    }
    void letGo() {
        released = true;
        emit release();
    }
    int started = 0;
    bool released = false;

signals:
    void release();
};

class InternetControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _certDir = std::make_unique<QTemporaryDir>();
        _cert = testing::TestCertificate::make(_certDir->path());
    }
    static void TearDownTestSuite() { _certDir.reset(); }

    void SetUp() override {
        _service = std::make_unique<SpeedServiceStandIn>(
            SpeedServiceStandIn::Options{.certFile = _cert.certFile, .keyFile = _cert.keyFile});
        _service->start();
        _history = std::make_unique<HistoryStore>(_dir.filePath("history.db"));
        _writer = std::make_unique<HistoryWriter>(_dir.filePath("history.db"));
    }

    // Short phases against the stand-in, the network of a wired machine on 192.168.1.0/24.
    InternetController::Options options() {
        InternetController::Options o;
        auto& s = o.runnerSettings;
        s.baseUrl = _service->origin();
        s.http.caFile = _cert.certFile;
        s.downloadWindow = 500ms * testing::kSanitizerSlowdown;
        s.uploadWindow = 500ms * testing::kSanitizerSlowdown;
        s.grace = 100ms * testing::kSanitizerSlowdown;
        s.idleSamples = 3;
        s.sampleInterval = 30ms;
        o.networkTypeLookup = [] { return QStringLiteral("ethernet"); };
        o.networkIdLookup = [] { return std::optional<QString>(QStringLiteral("192.168.1.0/24")); };
        o.clock = [this] { return _now; };
        return o;
    }

    std::unique_ptr<InternetController> controller(InternetController::Options o) {
        return std::make_unique<InternetController>(*_history, *_writer, _settings, std::move(o));
    }
    std::unique_ptr<InternetController> controller() { return controller(options()); }

    // Runs a test to the end of its after-result work, the first try of its history write
    // included.
    void runToEnd(InternetController& c) {
        auto task = c.run();
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                return c.uiPhase() == InternetUiPhase::error ||
                       (c.uiPhase() == InternetUiPhase::result && !c.comparing() &&
                        c.recorded().has_value());
            },
            30s));
    }

    void addLanResult(double mbps, const QString& networkId) {
        _history->insert({.direction = "sent",
                          .myRole = "client",
                          .peerName = "Desk",
                          .peerKind = "app",
                          .dlMbps = mbps,
                          .ulMbps = mbps,
                          .pingMs = 1,
                          .jitterMs = 0.1,
                          .networkType = "ethernet",
                          .networkId = networkId});
    }

    bool allClosed() {
        return testing::waitUntil([this] { return _service->openConnections() == 0; }, 3s);
    }

    SpeedServiceStandIn& service() { return *_service; }
    HistoryStore& history() { return *_history; }
    HistoryWriter& writer() { return *_writer; }
    SettingsService& settings() { return _settings; }
    QString historyPath() const { return _dir.filePath("history.db"); }
    std::chrono::system_clock::time_point now() const { return _now; }

private:
    static inline std::unique_ptr<QTemporaryDir> _certDir;
    static inline testing::TestCertificate _cert;
    QTemporaryDir _dir;
    testing::MemoryPreferences _preferences;
    SettingsService _settings{_preferences, QStringLiteral("Tarvik on linux")};
    std::unique_ptr<SpeedServiceStandIn> _service;
    std::unique_ptr<HistoryStore> _history;
    std::unique_ptr<HistoryWriter> _writer;
    std::chrono::system_clock::time_point _now = std::chrono::system_clock::now() + 1min;
};

TEST_F(InternetControllerTest, RunOnTheEngineThreadRecordsOneRowWithGradeAndBloat) {
    settings().acceptInternetTestDisclosure();
    // Far above what TLS on loopback carries: the internet is the limit.
    addLanResult(1e6, "192.168.1.0/24");
    QThread engine;
    engine.start();
    InternetController::Options o = options();
    o.engineThread = &engine;
    const auto c = controller(std::move(o));
    QList<InternetUiPhase> phases;
    QObject::connect(c.get(), &InternetController::changed, [&] { phases.append(c->uiPhase()); });
    runToEnd(*c);
    ASSERT_EQ(c->uiPhase(), InternetUiPhase::result) << c->error().value_or("").toStdString();
    EXPECT_EQ(phases.first(), InternetUiPhase::running);
    ASSERT_TRUE(c->result());
    EXPECT_GT(c->downloadMbps(), 10);
    EXPECT_EQ(c->trace(), (CloudflareTrace{.ip = "203.0.113.7", .colo = "AMS"}));
    ASSERT_TRUE(c->bottleneck());
    EXPECT_EQ(c->bottleneck()->verdict, BottleneckCase::internetLimited);
    EXPECT_EQ(c->bottleneck()->lanMbps, 1e6);
    EXPECT_EQ(c->networkType(), "ethernet");
    EXPECT_EQ(c->recorded(), true);

    const QList<InternetHistoryEntry> rows = history().internetEntries();
    ASSERT_EQ(rows.size(), 1);
    const InternetTestResult& result = *c->result();
    EXPECT_DOUBLE_EQ(rows[0].dlMbps, result.downloadMbps);
    EXPECT_DOUBLE_EQ(rows[0].ulMbps, result.uploadMbps);
    ASSERT_TRUE(rows[0].bloatMs && result.latency.bloat);
    EXPECT_DOUBLE_EQ(*rows[0].bloatMs, *result.latency.bloat);
    EXPECT_EQ(rows[0].grade, gradeLetter(*result.latency.grade));
    EXPECT_EQ(rows[0].networkId, "192.168.1.0/24");
    EXPECT_TRUE(allClosed());
    engine.quit();
    engine.wait();
}

TEST_F(InternetControllerTest, WithoutAgreementNothingIsSent) {
    const auto c = controller();
    runToEnd(*c);
    EXPECT_EQ(c->uiPhase(), InternetUiPhase::error);
    EXPECT_EQ(c->error(), InternetController::consentMessage());
    EXPECT_FALSE(c->failedPhase());
    EXPECT_EQ(service().probeRequests(), 0);
    EXPECT_EQ(service().openConnections(), 0);
    EXPECT_TRUE(history().internetEntries().isEmpty());
}

TEST_F(InternetControllerTest, AgreementWithdrawnBetweenRunsStopsTheNextOne) {
    settings().acceptInternetTestDisclosure();
    const auto c = controller();
    runToEnd(*c);
    ASSERT_EQ(c->uiPhase(), InternetUiPhase::result);
    settings().revokeInternetTestDisclosure();
    const int probes = service().probeRequests();
    runToEnd(*c);
    EXPECT_EQ(c->uiPhase(), InternetUiPhase::error);
    EXPECT_EQ(c->error(), InternetController::consentMessage());
    EXPECT_FALSE(c->result());
    EXPECT_EQ(service().probeRequests(), probes);
    EXPECT_EQ(history().internetEntries().size(), 1);
}

TEST_F(InternetControllerTest, RunWhileRunningDoesNothing) {
    settings().acceptInternetTestDisclosure();
    InternetController::Options o = options();
    int runners = 0;
    o.runnerFactory = [&runners, settings = o.runnerSettings](const InternetTestConsent& consent) {
        ++runners;
        return std::make_unique<InternetSpeedTestRunner>(consent, settings);
    };
    const auto c = controller(std::move(o));
    auto first = c->run();
    auto second = c->run();
    EXPECT_EQ(runners, 1);
    runToEnd(*c);
    EXPECT_EQ(c->uiPhase(), InternetUiPhase::result);
    EXPECT_EQ(runners, 1);
    EXPECT_EQ(history().internetEntries().size(), 1);
}

TEST_F(InternetControllerTest, LeavingBeforeTheTraceAnswersRecordsNothing) {
    settings().acceptInternetTestDisclosure();
    for (const bool testAgain : {false, true}) {
        SCOPED_TRACE(testAgain ? "Test Again" : "Done");
        HeldTrace trace;
        InternetController::Options o = options();
        o.traceLookup = [&trace] { return trace.lookup(); };
        const auto c = controller(std::move(o));
        auto task = c->run();
        ASSERT_TRUE(testing::waitUntil([&] { return trace.started == 1; }, 30s));
        EXPECT_TRUE(c->comparing());
        c->reset();  // Done, or the first half of Test Again
        if (testAgain) {
            settings().revokeInternetTestDisclosure();  // the next run ends at once
            auto again = c->run();
            settings().acceptInternetTestDisclosure();
        }
        trace.letGo();
        testing::settle();
        EXPECT_FALSE(c->bottleneck());
        EXPECT_FALSE(c->trace());
        EXPECT_TRUE(history().internetEntries().isEmpty());
    }
}

TEST_F(InternetControllerTest, ThePublicAddressLookupIsPendingThenAnsweredOrFailed) {
    settings().acceptInternetTestDisclosure();
    HeldTrace trace;
    InternetController::Options o = options();
    o.traceLookup = [&trace] { return trace.lookup(); };
    const auto c = controller(std::move(o));
    EXPECT_EQ(c->traceLookup(), TraceLookup::none);
    auto task = c->run();
    ASSERT_TRUE(testing::waitUntil([&] { return c->uiPhase() == InternetUiPhase::result; }, 30s));
    EXPECT_EQ(c->traceLookup(), TraceLookup::pending);  // from the moment the result is shown
    trace.letGo();
    ASSERT_TRUE(testing::waitUntil([&] { return !c->comparing(); }));
    EXPECT_EQ(c->traceLookup(), TraceLookup::answered);

    InternetController::Options silent = options();
    silent.traceLookup = []() -> QCoro::Task<std::optional<CloudflareTrace>> {
        co_return std::nullopt;
    };
    const auto failing = controller(std::move(silent));
    runToEnd(*failing);
    EXPECT_EQ(failing->traceLookup(), TraceLookup::failed);
    failing->reset();
    EXPECT_EQ(failing->traceLookup(), TraceLookup::none);
}

// A runner that cannot be made ends the run with the internet test's words for what happened,
// and the controller can run again.
TEST_F(InternetControllerTest, ARunnerThatCannotBeMadeEndsTheRunAndRetryWorks) {
    settings().acceptInternetTestDisclosure();
    const struct {
        const char* name;
        std::function<void()> fail;
        QString message;
    } cases[] = {
        {"no route",
         [] { throw SocketError::fromErrno(QStringLiteral("Connection failed"), EHOSTUNREACH); },
         internetFailureSentences().notReachable},
        {"state", [] { throw std::runtime_error("no engine thread"); },
         QStringLiteral("no engine thread")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int made = 0;
        InternetController::Options o = options();
        o.runnerFactory = [&made, &c,
                           settings = o.runnerSettings](const InternetTestConsent& consent) {
            if (++made == 1) {
                c.fail();
            }
            return std::make_unique<InternetSpeedTestRunner>(consent, settings);
        };
        const auto controllerUnderTest = controller(std::move(o));
        InternetController& ctl = *controllerUnderTest;
        auto first = ctl.run();
        ASSERT_TRUE(testing::waitUntil([&] { return ctl.uiPhase() == InternetUiPhase::error; }));
        EXPECT_EQ(ctl.errorMessage(), c.message);
        EXPECT_EQ(ctl.failedPhase(), InternetPhase::ping);
        ASSERT_TRUE(ctl.failedAt());
        EXPECT_EQ(ctl.failedAt()->toSecsSinceEpoch(),
                  std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch())
                      .count());  // on the controller's clock

        // Retry, as the error view does: a run that reaches its result.
        ctl.reset();
        EXPECT_FALSE(ctl.failedAt());
        runToEnd(ctl);
        EXPECT_EQ(ctl.uiPhase(), InternetUiPhase::result);
        EXPECT_EQ(made, 2);
    }
}

TEST_F(InternetControllerTest, UnreadableLanHistoryLeavesTheVerdictUnknownAndStillRecords) {
    settings().acceptInternetTestDisclosure();
    addLanResult(5000, "192.168.1.0/24");
    {
        SQLite::Database db(historyPath().toStdString(), SQLite::OPEN_READWRITE);
        // Gone rather than renamed: a table of another name would make the whole file
        // another program's, and the internet row would be refused too.
        db.exec("DROP TABLE results");
    }
    EXPECT_ANY_THROW(history().allEntries());
    const auto c = controller();
    runToEnd(*c);
    ASSERT_EQ(c->uiPhase(), InternetUiPhase::result);
    ASSERT_TRUE(c->bottleneck());
    EXPECT_EQ(c->bottleneck()->verdict, BottleneckCase::unknown);
    EXPECT_FALSE(c->bottleneck()->lanMbps);
    EXPECT_EQ(history().internetEntries().size(), 1);
}

TEST_F(InternetControllerTest, AResultTheHistoryRefusesIsNotRecordedAndTheRunStillEnds) {
    settings().acceptInternetTestDisclosure();
    QTemporaryDir elsewhere;
    const QString garbage = elsewhere.filePath("garbage.db");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    HistoryWriter refusing(garbage);
    InternetController c(history(), refusing, settings(), options());
    runToEnd(c);
    ASSERT_EQ(c.uiPhase(), InternetUiPhase::result);
    ASSERT_TRUE(c.bottleneck());
    EXPECT_EQ(c.recorded(), false);
}

TEST_F(InternetControllerTest, DisposeDuringARunCancelsItSilently) {
    settings().acceptInternetTestDisclosure();
    const auto c = controller();
    auto task = c->run();
    ASSERT_TRUE(testing::waitUntil(
        [&] { return c->phase() == InternetPhase::download && c->downloadMbps() > 0; }, 30s));
    QSignalSpy notifications(c.get(), &InternetController::changed);
    c->dispose();
    EXPECT_TRUE(allClosed());
    testing::settle();
    EXPECT_EQ(notifications.count(), 0);
    EXPECT_TRUE(history().internetEntries().isEmpty());
}

TEST_F(InternetControllerTest, CancelStopsOnlyARunningTest) {
    settings().acceptInternetTestDisclosure();
    const auto c = controller();
    c->cancel();
    EXPECT_EQ(c->uiPhase(), InternetUiPhase::idle);
    runToEnd(*c);
    ASSERT_EQ(c->uiPhase(), InternetUiPhase::result);
    c->cancel();  // a result stays
    EXPECT_EQ(c->uiPhase(), InternetUiPhase::result);
    c->reset();
    EXPECT_EQ(c->uiPhase(), InternetUiPhase::idle);
    EXPECT_FALSE(c->result());
    EXPECT_EQ(c->networkType(), "ethernet");  // kept across a reset

    auto task = c->run();
    ASSERT_TRUE(testing::waitUntil([&] { return c->phase() == InternetPhase::download; }, 30s));
    c->cancel();
    EXPECT_EQ(c->uiPhase(), InternetUiPhase::idle);
    EXPECT_TRUE(allClosed());
    EXPECT_EQ(history().internetEntries().size(), 1);
}

}  // namespace
}  // namespace tarvik

#include "internet_controller_test.moc"
