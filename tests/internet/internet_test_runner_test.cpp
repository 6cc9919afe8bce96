#include "internet/internet_test_runner.h"

#include "core/settings_service.h"
#include "internet/cloudflare_trace.h"
#include "internet/internet_consent.h"
#include "net/http_client.h"
#include "support/memory_preferences.h"
#include "support/speed_service_standin.h"
#include "support/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::SpeedServiceStandIn;
using Behaviour = SpeedServiceStandIn::Behaviour;
using Settings = InternetSpeedTestRunner::Settings;

const QString kNoData = QStringLiteral(
    "download failed: the server answered but sent no data (a captive portal or proxy may be "
    "intercepting this connection)");

// Everything a run reported.
struct RunLog {
    QList<InternetTestProgress> events;
    bool finished = false;

    const InternetTestProgress& last() const { return events.last(); }
    int count(InternetPhase phase) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const auto& e) { return e.phase == phase; }));
    }
    bool reached(InternetPhase phase) const { return count(phase) > 0; }
};

class InternetRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _dir = std::make_unique<QTemporaryDir>();
        _cert = testing::TestCertificate::make(_dir->path());
        _otherDir = std::make_unique<QTemporaryDir>();
        _otherCert = testing::TestCertificate::make(_otherDir->path());
    }
    static void TearDownTestSuite() {
        _dir.reset();
        _otherDir.reset();
    }

    void SetUp() override {
        _settings.acceptInternetTestDisclosure();
        _service = std::make_unique<SpeedServiceStandIn>(
            SpeedServiceStandIn::Options{.certFile = _cert.certFile, .keyFile = _cert.keyFile});
        _service->start();
    }

    // Short phases: 0.2 s ramp-up and 0.7 s windows, so a whole test takes a few seconds.
    Settings quick() const {
        Settings s;
        s.baseUrl = _service->origin();
        s.http.caFile = _cert.certFile;
        s.downloadWindow = 700ms * testing::kSanitizerSlowdown;
        s.uploadWindow = 700ms * testing::kSanitizerSlowdown;
        s.grace = 200ms * testing::kSanitizerSlowdown;
        s.idleSamples = 3;
        s.idleTimeout = 2s;
        s.sampleInterval = 30ms;
        s.stallTimeout = 2s;
        return s;
    }

    // Runs a test to its end; `onEvent` may act on the runner as events arrive.
    RunLog run(const Settings& settings,
               const std::function<void(InternetSpeedTestRunner&, const InternetTestProgress&)>&
                   onEvent = {},
               bool cancelBeforeStart = false) {
        const auto consent = InternetTestConsent::granted(_settings);
        EXPECT_TRUE(consent);
        InternetSpeedTestRunner runner(*consent, settings);
        RunLog log;
        QObject::connect(&runner, &InternetSpeedTestRunner::progress,
                         [&](const InternetTestProgress& event) {
                             EXPECT_FALSE(log.finished);
                             log.events.append(event);
                             if (onEvent) {
                                 onEvent(runner, event);
                             }
                         });
        QObject::connect(&runner, &InternetSpeedTestRunner::finished, [&] { log.finished = true; });
        if (cancelBeforeStart) {
            runner.cancel();
        }
        runner.run();
        EXPECT_TRUE(testing::waitUntil([&] { return log.finished; }, 60s));
        return log;
    }

    // Every connection the runner opened is closed again.
    bool allClosed() const {
        return testing::waitUntil([this] { return _service->openConnections() == 0; }, 3s);
    }

    SpeedServiceStandIn& service() { return *_service; }
    static const testing::TestCertificate& otherCert() { return _otherCert; }

private:
    static inline std::unique_ptr<QTemporaryDir> _dir;
    static inline std::unique_ptr<QTemporaryDir> _otherDir;
    static inline testing::TestCertificate _cert;
    static inline testing::TestCertificate _otherCert;
    testing::MemoryPreferences _preferences;
    SettingsService _settings{_preferences, QStringLiteral("Tarvik on linux")};
    std::unique_ptr<SpeedServiceStandIn> _service;
};

TEST_F(InternetRunnerTest, FullRunRisesThroughThePhasesAndEndsWithOneResult) {
    const RunLog log = run(quick());
    ASSERT_FALSE(log.events.isEmpty());
    ASSERT_EQ(log.last().phase, InternetPhase::done);
    EXPECT_EQ(log.count(InternetPhase::done), 1);
    EXPECT_EQ(log.count(InternetPhase::error), 0);

    // Progress never falls and stays within each phase's share of the run.
    double previous = 0;
    for (const InternetTestProgress& event : log.events) {
        EXPECT_GE(event.progress, previous) << internetPhaseName(event.phase).toStdString();
        previous = event.progress;
        switch (event.phase) {
            case InternetPhase::ping:
                EXPECT_LT(event.progress, 0.1 + 1e-9);
                EXPECT_EQ(event.downloadMbps, 0);
                break;
            case InternetPhase::download:
                EXPECT_GE(event.progress, 0.1);
                EXPECT_LE(event.progress, 0.55 + 1e-9);
                EXPECT_EQ(event.uploadMbps, 0);
                break;
            case InternetPhase::upload:
                EXPECT_GE(event.progress, 0.55);
                EXPECT_LE(event.progress, 1.0);
                break;
            default:
                break;
        }
    }
    EXPECT_TRUE(log.reached(InternetPhase::ping));
    EXPECT_TRUE(log.reached(InternetPhase::download));
    EXPECT_TRUE(log.reached(InternetPhase::upload));
    // Jitter needs two idle samples: the first ping events have none.
    EXPECT_FALSE(log.events.first().jitterMs.has_value());

    const InternetTestProgress& done = log.last();
    EXPECT_DOUBLE_EQ(done.progress, 1.0);
    ASSERT_TRUE(done.result);
    const InternetTestResult& result = *done.result;
    EXPECT_GT(result.downloadMbps, 10);
    EXPECT_GT(result.uploadMbps, 10);
    EXPECT_EQ(done.downloadMbps, result.downloadMbps);
    EXPECT_EQ(done.uploadMbps, result.uploadMbps);
    EXPECT_GT(result.pingMs, 0);
    EXPECT_TRUE(result.jitterMs.has_value());
    EXPECT_TRUE(result.latency.idle && result.latency.download && result.latency.upload);
    EXPECT_TRUE(result.latency.bloat && result.latency.grade && result.latency.worstPhase);
    ASSERT_TRUE(result.edgeDownload && result.edgeUpload);
    EXPECT_TRUE(result.edgeDownload->rtt && result.edgeDownload->minRtt);
    EXPECT_TRUE(result.edgeUpload->sent);
    // The service reports exactly the bytes our upload bodies handed out.
    ASSERT_TRUE(result.uploadAccounting);
    EXPECT_DOUBLE_EQ(*result.uploadAccounting, 1.0);
    EXPECT_GT(result.elapsed, 1s);
    EXPECT_GE(service().downloadRequests(), 4);
    EXPECT_GE(service().uploadRequests(), 4);
    EXPECT_TRUE(allClosed());
}

QCoro::Task<> traceOnce(HttpClient& client, QString origin) {
    co_await fetchCloudflareTrace(client, origin);
}

// What the service sees of each kind of request: probes and downloads ask caches to keep out
// of the way; uploads are raw bytes, never labelled as a form, and never wait for a 100-continue.
TEST_F(InternetRunnerTest, EveryRequestCarriesTheHeadersOfItsKind) {
    const RunLog log = run(quick());
    ASSERT_EQ(log.last().phase, InternetPhase::done);
    HttpClient client(quick().http);
    ASSERT_TRUE(testing::finish(traceOnce(client, quick().baseUrl)));
    client.close();

    struct Kind {
        const char* name;
        QByteArray method;
        QByteArray path;
        bool noCache;
        bool body;
    };
    const std::vector<Kind> kinds{
        {"download", "GET", "/__down", true, false},
        {"upload", "POST", "/__up", false, true},
        {"trace", "GET", "/cdn-cgi/trace", true, false},
    };
    const QList<testing::RecordedRequest> heads = service().requestHeads();
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int seen = 0;
        for (const testing::RecordedRequest& head : heads) {
            if (head.method != kind.method || head.path() != kind.path) {
                continue;
            }
            ++seen;
            EXPECT_EQ(head.header("content-type"), std::nullopt) << head.target.toStdString();
            EXPECT_EQ(head.header("expect"), std::nullopt);
            if (kind.noCache) {
                EXPECT_EQ(head.header("cache-control"), QByteArray("no-cache, no-store"));
            }
            if (kind.body) {
                EXPECT_TRUE(head.header("content-length") || head.header("transfer-encoding"));
            }
        }
        EXPECT_GT(seen, 0);
    }
    // Every request is one of those kinds (probes are small downloads).
    for (const testing::RecordedRequest& head : heads) {
        EXPECT_TRUE(head.path() == "/__down" || head.path() == "/__up" ||
                    head.path() == "/cdn-cgi/trace")
            << head.target.toStdString();
    }
}

// The service may send server-timing on more than one line; the edge figures are on the first.
TEST_F(InternetRunnerTest, EdgeFiguresSurviveATimingHeaderSentOnTwoLines) {
    Behaviour twoLines;
    twoLines.serverTimingOnTwoLines = true;
    service().setBehaviour(twoLines);
    const RunLog log = run(quick());
    ASSERT_EQ(log.last().phase, InternetPhase::done);
    const InternetTestResult& result = *log.last().result;
    ASSERT_TRUE(result.edgeDownload && result.edgeUpload);
    EXPECT_TRUE(result.edgeDownload->rtt && result.edgeDownload->minRtt);
    EXPECT_TRUE(result.edgeUpload->sent);
}

TEST_F(InternetRunnerTest, UploadAccountingComparesOurCountWithTheServices) {
    Behaviour halfCounted;
    halfCounted.uploadByteCountFactor = 0.5;
    service().setBehaviour(halfCounted);
    const RunLog counted = run(quick());
    ASSERT_EQ(counted.last().phase, InternetPhase::done);
    EXPECT_NEAR(counted.last().result->uploadAccounting.value_or(0), 2.0, 1e-6);

    Behaviour noCount;
    noCount.upload = Behaviour::Upload::noByteCount;
    service().setBehaviour(noCount);
    const RunLog uncounted = run(quick());
    ASSERT_EQ(uncounted.last().phase, InternetPhase::done);
    EXPECT_FALSE(uncounted.last().result->uploadAccounting.has_value());
}

// Each way the service can fail a test, with the text and phase the test fails with. Phases
// are shortened, and the stall limit with them, so that each row ends by its own rule: a
// stall row has a limit shorter than the phase, a no-data row one longer.
struct FailureRow {
    const char* name;
    std::function<void(Behaviour&)> misbehave;
    std::function<void(Settings&)> timing;
    InternetPhase failedPhase;
    QString error;  // the whole text, or its start when `prefixOnly`
    bool prefixOnly = false;
};

void stallShorterThanPhase(Settings& s) {
    s.downloadWindow = 1500ms;
    s.uploadWindow = 1500ms;
    s.stallTimeout = 500ms;
}

void phaseShorterThanStall(Settings& s) {
    s.downloadWindow = 300ms;
    s.grace = 100ms;
    s.stallTimeout = 3s;
}

TEST_F(InternetRunnerTest, EachFailureEndsWithItsTextAndPhase) {
    const QList<FailureRow> rows = {
        {"warm-up answered 500", [](Behaviour& b) { b.probe = Behaviour::Probe::failStatus; },
         nullptr, InternetPhase::ping, QStringLiteral("latency probe returned HTTP 500")},
        {"no probe answered after the first",
         [](Behaviour& b) { b.probe = Behaviour::Probe::hangAfterFirst; },
         [](Settings& s) { s.idleTimeout = 800ms; }, InternetPhase::ping,
         QStringLiteral("no latency samples: the network answered the first probe and then "
                        "stopped responding")},
        {"download falls silent",
         [](Behaviour& b) { b.download = Behaviour::Download::stallAfter; }, stallShorterThanPhase,
         InternetPhase::download, QStringLiteral("stalled")},
        {"downloads empty", [](Behaviour& b) { b.download = Behaviour::Download::emptyBody; },
         stallShorterThanPhase, InternetPhase::download, QStringLiteral("stalled")},
        {"downloads answered 500",
         [](Behaviour& b) { b.download = Behaviour::Download::failStatus; }, stallShorterThanPhase,
         InternetPhase::download, QStringLiteral("stalled")},
        {"service answers with no data",
         [](Behaviour& b) { b.download = Behaviour::Download::emptyBody; }, phaseShorterThanStall,
         InternetPhase::download, kNoData},
        // Each request gets a little data and is reset after the phase's deadline: none of
        // them ends normally (one still reading at the deadline would count as completed).
        {"downloads break off",
         [](Behaviour& b) {
             b.download = Behaviour::Download::breakAfter;
             b.cutAfterBytes = 4096;
             b.breakDelay = 1500ms;
         },
         phaseShorterThanStall, InternetPhase::download, QStringLiteral("download failed: "), true},
        {"uploads answered 403", [](Behaviour& b) { b.upload = Behaviour::Upload::failStatus; },
         nullptr, InternetPhase::upload, QStringLiteral("upload failed: upload returned HTTP 403")},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        Behaviour behaviour;
        row.misbehave(behaviour);
        service().setBehaviour(behaviour);
        Settings settings = quick();
        if (row.timing) {
            row.timing(settings);
        }
        const RunLog log = run(settings);
        ASSERT_FALSE(log.events.isEmpty());
        const InternetTestProgress& last = log.last();
        ASSERT_EQ(last.phase, InternetPhase::error) << last.error.value_or("").toStdString();
        EXPECT_EQ(log.count(InternetPhase::error), 1);
        EXPECT_EQ(log.count(InternetPhase::done), 0);
        EXPECT_EQ(last.failedPhase, row.failedPhase);
        EXPECT_FALSE(last.result.has_value());
        const QString error = last.error.value_or(QString());
        if (row.prefixOnly) {
            EXPECT_TRUE(error.startsWith(row.error)) << error.toStdString();
            EXPECT_GT(error.size(), row.error.size());
        } else {
            EXPECT_EQ(error, row.error);
        }
        // The failure keeps the progress reached so far.
        if (log.events.size() > 1) {
            EXPECT_DOUBLE_EQ(last.progress, log.events[log.events.size() - 2].progress);
        }
        EXPECT_TRUE(allClosed());
    }
}

TEST_F(InternetRunnerTest, UploadsNeverAnsweredStillMeasureTheSustainedBodies) {
    Behaviour behaviour;
    behaviour.upload = Behaviour::Upload::neverAnswer;
    service().setBehaviour(behaviour);
    Settings settings = quick();
    settings.stallTimeout = 600ms;  // the abort comes this long after the deadline
    const RunLog log = run(settings);
    ASSERT_EQ(log.last().phase, InternetPhase::done) << log.last().error.value_or("").toStdString();
    const InternetTestResult& result = *log.last().result;
    EXPECT_GT(result.uploadMbps, 10);
    // The figure is the rate over the window, as the live figure showed it at the deadline,
    // not diluted by the 600 ms the bodies then waited for an answer: diluted, it would be about
    // 0.55 of it. The last live figure comes from the last tick before the deadline, and a
    // loopback rate over a 0.7 s window moves by 15-20% when another test takes the CPU.
    double liveAtDeadline = 0;
    for (const InternetTestProgress& event : log.events) {
        if (event.phase == InternetPhase::upload && event.progress < 1.0) {
            liveAtDeadline = event.uploadMbps;
        }
    }
    EXPECT_GT(result.uploadMbps, 0.7 * liveAtDeadline);
    EXPECT_FALSE(result.uploadAccounting.has_value());
    EXPECT_FALSE(result.edgeUpload.has_value());
    EXPECT_TRUE(allClosed());
}

TEST_F(InternetRunnerTest, ServiceWhoseCertificateDoesNotVerifyMeasuresNothing) {
    Settings settings = quick();
    settings.http.caFile = otherCert().certFile;
    const RunLog log = run(settings);
    ASSERT_EQ(log.events.size(), 1);
    const InternetTestProgress& failure = log.last();
    EXPECT_EQ(failure.phase, InternetPhase::error);
    EXPECT_EQ(failure.failedPhase, InternetPhase::ping);
    EXPECT_FALSE(failure.error.value_or(QString()).isEmpty());
    EXPECT_EQ(failure.pingMs, 0);
    EXPECT_EQ(failure.downloadMbps, 0);
    EXPECT_EQ(failure.progress, 0);
    EXPECT_EQ(service().probeRequests(), 0);
    EXPECT_EQ(service().downloadRequests(), 0);
}

TEST_F(InternetRunnerTest, CancelInAnyPhaseEndsQuietlyWithEveryConnectionClosed) {
    for (const InternetPhase phase :
         {InternetPhase::ping, InternetPhase::download, InternetPhase::upload}) {
        SCOPED_TRACE(internetPhaseName(phase).toStdString());
        Settings settings = quick();
        settings.downloadWindow = 5s;  // far longer than the cancel takes
        settings.uploadWindow = 5s;
        int eventsAfterCancel = -1;
        std::chrono::steady_clock::time_point cancelledAt;
        const auto started = std::chrono::steady_clock::now();
        const RunLog log =
            run(settings, [&](InternetSpeedTestRunner& runner, const InternetTestProgress& event) {
                if (eventsAfterCancel >= 0) {
                    ++eventsAfterCancel;
                } else if (event.phase == phase) {
                    eventsAfterCancel = 0;
                    cancelledAt = std::chrono::steady_clock::now();
                    runner.cancel();
                }
            });
        EXPECT_EQ(eventsAfterCancel, 0);
        EXPECT_EQ(log.count(InternetPhase::done), 0);
        EXPECT_EQ(log.count(InternetPhase::error), 0);
        EXPECT_GT(cancelledAt, started);
        EXPECT_TRUE(allClosed());
    }
}

TEST_F(InternetRunnerTest, ACancelBeforeTheRunBeginsEndsItBeforeAnythingIsSent) {
    const RunLog log = run(quick(), {}, /*cancelBeforeStart=*/true);
    EXPECT_TRUE(log.finished);
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_EQ(service().probeRequests() + service().downloadRequests() + service().uploadRequests(),
              0);
    EXPECT_TRUE(allClosed());
}

}  // namespace
}  // namespace tarvik
