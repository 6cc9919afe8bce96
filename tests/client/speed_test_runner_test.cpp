#include "client/speed_test_runner.h"

#include "protocol/server_handlers.h"
#include "server/tarvik_server.h"
#include "support/http_test_client.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::ScriptedRequest;
using testing::ScriptedServer;

// Windows short enough for a unit test; everything else as in a real run.
SpeedTestRunner::Settings shortRun(std::chrono::milliseconds stall = 2s) {
    return {.window = 900ms, .grace = 300ms, .stallTimeout = stall};
}

struct Recording {
    std::vector<TestProgress> events;
    int finished = 0;

    std::vector<TestProgress> ofPhase(TestPhase phase) const {
        std::vector<TestProgress> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [&](const TestProgress& e) { return e.phase == phase; });
        return out;
    }
};

Recording record(SpeedTestRunner& runner, std::function<void(const TestProgress&)> also = {}) {
    Recording recording;
    QObject::connect(&runner, &SpeedTestRunner::progress, [&](const TestProgress& event) {
        recording.events.push_back(event);
        if (also) {
            also(event);
        }
    });
    QObject::connect(&runner, &SpeedTestRunner::finished, [&] { ++recording.finished; });
    runner.run();
    EXPECT_TRUE(testing::waitUntil([&] { return recording.finished > 0; }, 60s));
    QObject::disconnect(&runner, nullptr, nullptr, nullptr);
    return recording;
}

std::unique_ptr<TarvikServer> realServer(std::vector<QString>* log = nullptr) {
    TarvikServer::Settings settings{.firstPort = 0, .lastPort = 0};
    if (log != nullptr) {
        settings.onRequest = [log](const HttpRequest& r, const QString&) {
            log->push_back(QString::fromLatin1(r.method) + ' ' + r.path);
        };
    }
    auto server = std::make_unique<TarvikServer>(
        std::make_unique<ProtocolHandlers>([] { return ServerIdentity{}; },
                                           [](const TestResultRecord&) {},
                                           [](const std::optional<QString>&) { return false; }),
        std::move(settings));
    server->start();
    return server;
}

QString baseUrlOf(const TarvikServer& server) {
    return QStringLiteral("http://127.0.0.1:%1").arg(*server.port());
}

TEST(SpeedTestRunner, FullRunAgainstARealServer) {
    std::vector<QString> log;
    const auto server = realServer(&log);
    SpeedTestRunner runner(baseUrlOf(*server), shortRun());
    const Recording run = record(runner);
    ASSERT_EQ(run.finished, 1);
    ASSERT_FALSE(run.events.empty());

    const auto pings = run.ofPhase(TestPhase::ping);
    ASSERT_EQ(pings.size(), 10u);
    for (size_t k = 0; k < pings.size(); ++k) {
        EXPECT_NEAR(pings[k].progress, 0.01 * static_cast<double>(k + 1), 1e-9);
        EXPECT_GT(pings[k].pingMs, 0);
        EXPECT_EQ(pings[k].downloadMbps, 0);
    }
    const auto downloads = run.ofPhase(TestPhase::download);
    ASSERT_GE(downloads.size(), 5u);  // ticks, then the end of the phase
    EXPECT_DOUBLE_EQ(downloads.back().progress, 0.55);
    for (size_t i = 1; i < downloads.size(); ++i) {
        EXPECT_GE(downloads[i].progress, downloads[i - 1].progress);
        EXPECT_LE(downloads[i].progress, 0.55);
    }
    const auto uploads = run.ofPhase(TestPhase::upload);
    ASSERT_GE(uploads.size(), 5u);
    EXPECT_DOUBLE_EQ(uploads.back().progress, 1.0);
    for (const auto& u : uploads) {
        EXPECT_DOUBLE_EQ(u.downloadMbps, downloads.back().downloadMbps);
        EXPECT_GE(u.progress, 0.55);
    }

    const TestProgress& done = run.events.back();
    EXPECT_EQ(done.phase, TestPhase::done);
    EXPECT_EQ(run.ofPhase(TestPhase::done).size(), 1u);
    EXPECT_TRUE(run.ofPhase(TestPhase::error).empty());
    EXPECT_DOUBLE_EQ(done.progress, 1.0);
    EXPECT_GT(done.downloadMbps, 100);  // loopback moves gigabits
    EXPECT_GT(done.uploadMbps, 100);
    EXPECT_DOUBLE_EQ(done.downloadMbps, downloads.back().downloadMbps);
    EXPECT_DOUBLE_EQ(done.uploadMbps, uploads.back().uploadMbps);
    EXPECT_DOUBLE_EQ(done.pingMs, pings.back().pingMs);
    // Beside each estimate, the payload rate it was made from.
    EXPECT_DOUBLE_EQ(done.downloadGoodputMbps * 1.04, done.downloadMbps);
    EXPECT_DOUBLE_EQ(done.uploadGoodputMbps * 1.04, done.uploadMbps);

    const auto firstDownload = std::find_if(log.begin(), log.end(), [](const QString& line) {
        return line.startsWith("GET api/garbage");
    });
    ASSERT_NE(firstDownload, log.end());
    EXPECT_EQ(std::count(log.begin(), firstDownload, QStringLiteral("GET api/empty")), 11);
    EXPECT_EQ(firstDownload - log.begin(), 11);
    EXPECT_TRUE(testing::waitUntil([&] { return server->openConnectionCount() == 0; }));
}

TEST(SpeedTestRunner, WarmUpPingAnswered500FailsAtOnce) {
    ScriptedServer server([](const ScriptedRequest&) { return ScriptedReply{.status = 500}; });
    SpeedTestRunner runner(server.baseUrl(), shortRun());
    const Recording run = record(runner);
    ASSERT_EQ(run.events.size(), 1u);
    const TestProgress& error = run.events[0];
    EXPECT_EQ(error.phase, TestPhase::error);
    EXPECT_EQ(error.failedPhase, TestPhase::ping);
    EXPECT_EQ(error.error, QStringLiteral("Exception: ping returned HTTP 500"));
    EXPECT_EQ(error.progress, 0);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(SpeedTestRunner, DownloadThatStopsMidBodyEndsStalledWithTheLastFigure) {
    // Each worker's first download stops after 2 MiB; the server answers nothing after that.
    int downloads = 0;
    ScriptedServer server([&](const ScriptedRequest& request) {
        if (request.path.startsWith("/api/garbage")) {
            if (++downloads > 4) {
                return ScriptedReply{.kind = ScriptedReply::Kind::silent};
            }
            return ScriptedReply{.kind = ScriptedReply::Kind::streamThenStall,
                                 .stallAfterBytes = 2 * 1024 * 1024};
        }
        return ScriptedReply{};
    });
    SpeedTestRunner runner(server.baseUrl(), shortRun(600ms));
    const Recording run = record(runner);
    const TestProgress& error = run.events.back();
    EXPECT_EQ(error.phase, TestPhase::error);
    EXPECT_EQ(error.failedPhase, TestPhase::download);
    EXPECT_EQ(error.error, QStringLiteral("TimeoutException: stalled"));
    const auto ticks = run.ofPhase(TestPhase::download);
    ASSERT_FALSE(ticks.empty());
    EXPECT_DOUBLE_EQ(error.downloadMbps, ticks.back().downloadMbps);
    EXPECT_DOUBLE_EQ(error.progress, ticks.back().progress);
    EXPECT_LT(error.progress, 0.55);
}

TEST(SpeedTestRunner, DownloadsThatEndShortAreFailuresThatBackOffAndFailThePhase) {
    // A server that cuts every 4 MiB download short: after 300 KB, or after a single byte.
    for (const qsizetype bytes : {qsizetype(300 * 1024), qsizetype(1)}) {
        SCOPED_TRACE(bytes);
        int downloads = 0;
        ScriptedServer server([&](const ScriptedRequest& request) {
            if (request.path.startsWith("/api/garbage")) {
                ++downloads;
                return ScriptedReply{.body = QByteArray(bytes, 'g')};
            }
            return ScriptedReply{};
        });
        SpeedTestRunner runner(server.baseUrl(), shortRun());
        const Recording run = record(runner);
        const TestProgress& error = run.events.back();
        EXPECT_EQ(error.phase, TestPhase::error);
        EXPECT_EQ(error.failedPhase, TestPhase::download);
        EXPECT_TRUE(error.error.value_or("").contains(
            QStringLiteral("download failed: Exception: download ended after %1 of 4194304 bytes")
                .arg(bytes)))
            << error.error.value_or("").toStdString();
        EXPECT_TRUE(run.ofPhase(TestPhase::upload).empty());
        // Four workers backing off over a 1.2 s phase ask a few dozen times, not thousands.
        EXPECT_LT(downloads, 60);
    }
}

// A server busy with another device answers 409: the run ends at once, after one request per
// stream, instead of retrying for the rest of the phase (which would also measure while the
// other device's test runs).
TEST(SpeedTestRunner, ABusyAnswerEndsTheRunAtOnce) {
    const struct {
        const char* method;  // the refused requests
        TestPhase failedPhase;
        const char* error;
    } cases[] = {{"GET", TestPhase::download, "Exception: download returned HTTP 409"},
                 {"POST", TestPhase::upload, "Exception: upload returned HTTP 409"}};
    for (const auto& c : cases) {
        ScriptedServer server([&](const ScriptedRequest& request) {
            const bool download = request.path.startsWith("/api/garbage");
            if (request.method == c.method && (download || request.method == "POST")) {
                return ScriptedReply{.status = 409, .body = R"({"error":"busy"})"};
            }
            if (download) {
                return ScriptedReply{.body = QByteArray(4 * 1024 * 1024, 'g')};
            }
            return ScriptedReply{};
        });
        // A window far longer than the test waits: only an end at once finishes in time.
        SpeedTestRunner::Settings settings = shortRun();
        settings.window = 60s;
        if (c.failedPhase == TestPhase::upload) {
            settings.window = 900ms;  // the download before it runs its course
        }
        SpeedTestRunner runner(server.baseUrl(), settings);
        Recording run;
        QObject::connect(&runner, &SpeedTestRunner::progress,
                         [&](const TestProgress& event) { run.events.push_back(event); });
        QObject::connect(&runner, &SpeedTestRunner::finished, [&] { ++run.finished; });
        runner.run();
        ASSERT_TRUE(testing::waitUntil([&] { return run.finished > 0; }, 20s)) << c.method;
        QObject::disconnect(&runner, nullptr, nullptr, nullptr);
        const TestProgress& error = run.events.back();
        EXPECT_EQ(error.phase, TestPhase::error) << c.method;
        EXPECT_EQ(error.failedPhase, c.failedPhase) << c.method;
        EXPECT_EQ(error.error, QString::fromLatin1(c.error)) << c.method;
        if (c.failedPhase == TestPhase::upload) {
            EXPECT_GT(error.downloadMbps, 0);
        } else {
            EXPECT_TRUE(run.ofPhase(TestPhase::upload).empty());
        }
        const bool refusingDownloads = c.failedPhase == TestPhase::download;
        const auto refused = std::count_if(
            server.requests().begin(), server.requests().end(), [&](const ScriptedRequest& r) {
                return refusingDownloads ? r.path.startsWith("/api/garbage") : r.method == "POST";
            });
        EXPECT_LE(refused, 4) << c.method << ": one request per stream, no retries";
    }
}

// Downloads of 4 MiB; uploads read for ever and never answered.
ScriptedReply uploadSinkThatNeverAnswers(const ScriptedRequest& request) {
    if (request.method == "POST") {
        return ScriptedReply{.kind = ScriptedReply::Kind::silent};
    }
    if (request.path.startsWith("/api/garbage")) {
        return ScriptedReply{.body = QByteArray(4 * 1024 * 1024, 'g')};
    }
    return ScriptedReply{};
}

TEST(SpeedTestRunner, UploadSinkThatNeverAnswersStillSucceedsWhenSustained) {
    ScriptedServer server(&uploadSinkThatNeverAnswers);
    SpeedTestRunner runner(server.baseUrl(), shortRun(400ms));
    const Recording run = record(runner);
    const TestProgress& done = run.events.back();
    EXPECT_EQ(done.phase, TestPhase::done)
        << done.error.value_or("").toStdString() << " in "
        << testPhaseName(done.failedPhase.value_or(TestPhase::done)).toStdString() << " at "
        << done.progress;
    EXPECT_GT(done.uploadMbps, 0);
    EXPECT_GT(server.bodyBytesReceived(), 0);
}

// The unanswered uploads hold the phase open for the stall time-out after the deadline (2 s
// against a 0.9 s window); the figure is still the rate over the window, as the last live one.
TEST(SpeedTestRunner, WaitingForTheLastUploadAnswerDoesNotDiluteTheFigure) {
    ScriptedServer server(&uploadSinkThatNeverAnswers);
    SpeedTestRunner runner(server.baseUrl(), shortRun(2s));
    const Recording run = record(runner);
    const TestProgress& done = run.events.back();
    ASSERT_EQ(done.phase, TestPhase::done) << done.error.value_or("").toStdString();
    const std::vector<TestProgress> live = run.ofPhase(TestPhase::upload);
    const auto lastLive = std::find_if(live.rbegin(), live.rend(), [](const TestProgress& e) {
        return e.progress < 1.0 && e.uploadMbps > 0;
    });
    ASSERT_NE(lastLive, live.rend());
    // Diluted by the 2 s wait it would read about a third of the live figure.
    EXPECT_GT(done.uploadMbps, 0.7 * lastLive->uploadMbps);
    EXPECT_LT(done.uploadMbps, 1.3 * lastLive->uploadMbps);
}

TEST(SpeedTestRunner, CancelDuringDownloadEndsQuietlyWithEveryClientClosed) {
    const auto server = realServer();
    SpeedTestRunner runner(baseUrlOf(*server), {.window = 20s, .grace = 300ms});
    std::optional<std::chrono::steady_clock::time_point> cancelledAt;
    std::optional<std::chrono::steady_clock::time_point> lastEventAt;
    const Recording run = record(runner, [&](const TestProgress& event) {
        if (event.phase == TestPhase::download && !cancelledAt) {
            runner.cancel();
            cancelledAt = std::chrono::steady_clock::now();
        }
        lastEventAt = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(cancelledAt);
    EXPECT_LT(*lastEventAt - *cancelledAt, 300ms);
    EXPECT_TRUE(run.ofPhase(TestPhase::done).empty());
    EXPECT_TRUE(run.ofPhase(TestPhase::error).empty());
    EXPECT_TRUE(run.ofPhase(TestPhase::upload).empty());
    EXPECT_EQ(run.events.back().phase, TestPhase::download);
    EXPECT_DOUBLE_EQ(run.events.back().progress, 0.55);
    EXPECT_TRUE(testing::waitUntil([&] { return server->openConnectionCount() == 0; }, 2s));

    // The same runner can run again after a cancelled run.
    SpeedTestRunner::Settings quick = shortRun();
    SpeedTestRunner again(baseUrlOf(*server), quick);
    EXPECT_EQ(record(again).events.back().phase, TestPhase::done);
}

TEST(SpeedTestRunner, ProbesTheRoundTripUnderEachLoadOnAConnectionOfItsOwn) {
    std::vector<QString> log;
    const auto server = realServer(&log);
    SpeedTestRunner::Settings settings = shortRun();
    settings.sampleInterval = 50ms;
    SpeedTestRunner runner(baseUrlOf(*server), settings);
    const Recording run = record(runner);
    const TestProgress& done = run.events.back();
    ASSERT_EQ(done.phase, TestPhase::done);

    // The live events carry the loaded latency of their own phase once a probe is in.
    for (const TestPhase phase : {TestPhase::download, TestPhase::upload}) {
        const auto events = run.ofPhase(phase);
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events.back().loadedLatencyMs) << testPhaseName(phase).toStdString();
        EXPECT_GT(events.back().loadedLatencyMs.value_or(0), 0);
    }
    for (const TestProgress& ping : run.ofPhase(TestPhase::ping)) {
        EXPECT_FALSE(ping.loadedLatencyMs);
    }
    // Idle is the ping phase's; the loaded medians, the added latency and its grade, and RPM.
    ASSERT_TRUE(done.latency);
    const LatencyUnderLoadSummary& latency = *done.latency;
    ASSERT_TRUE(latency.idle && latency.download && latency.upload && latency.bloat);
    EXPECT_GT(*latency.idle, 0);
    EXPECT_GT(*latency.download, 0);
    EXPECT_GT(*latency.upload, 0);
    EXPECT_EQ(latency.grade, gradeForBloat(*latency.bloat));
    EXPECT_DOUBLE_EQ(*latency.bloat, std::max(*latency.download, *latency.upload) - *latency.idle);
    ASSERT_TRUE(done.rpm);
    EXPECT_GT(*done.rpm, 0);

    // The probes went out while the load ran, beside its requests.
    const auto firstDownload = std::find_if(log.begin(), log.end(), [](const QString& line) {
        return line.startsWith("GET api/garbage");
    });
    const auto firstUpload = std::find(log.begin(), log.end(), QStringLiteral("POST api/empty"));
    ASSERT_NE(firstUpload, log.end());
    EXPECT_GE(std::count(firstDownload, firstUpload, QStringLiteral("GET api/empty")), 3);
    EXPECT_GE(std::count(firstUpload, log.end(), QStringLiteral("GET api/empty")), 3);
}

TEST(SpeedTestRunner, ProbeAnswersNeverCountAsThroughput) {
    // Every download stalls at once, while each probe is answered with 4 MiB: counted, those
    // bytes would make a figure and keep the phase from stalling.
    ScriptedServer server([](const ScriptedRequest& request) {
        if (request.path.startsWith("/api/garbage")) {
            return ScriptedReply{.kind = ScriptedReply::Kind::streamThenStall,
                                 .stallAfterBytes = 0};
        }
        return ScriptedReply{.body = QByteArray(4 * 1024 * 1024, 'p')};
    });
    SpeedTestRunner::Settings settings = shortRun(800ms);
    settings.sampleInterval = 20ms;
    SpeedTestRunner runner(server.baseUrl(), settings);
    const Recording run = record(runner);
    const TestProgress& error = run.events.back();
    ASSERT_EQ(error.phase, TestPhase::error);
    EXPECT_EQ(error.failedPhase, TestPhase::download);
    EXPECT_EQ(error.error, QStringLiteral("TimeoutException: stalled"));
    EXPECT_EQ(error.downloadMbps, 0);
    for (const TestProgress& tick : run.ofPhase(TestPhase::download)) {
        EXPECT_EQ(tick.downloadMbps, 0);
    }
    const auto probes = std::count_if(
        server.requests().begin(), server.requests().end(),
        [](const ScriptedRequest& r) { return r.method == "GET" && r.path == "/api/empty"; });
    EXPECT_GE(probes, 11 + 3);  // the pings, then probes during the download
}

TEST(SpeedTestRunner, ACancelBeforeTheRunBeginsEndsThatRunAndIsThenSpent) {
    std::vector<QString> log;
    const auto server = realServer(&log);
    SpeedTestRunner runner(baseUrlOf(*server), shortRun());
    runner.cancel();  // as when the start is still queued on the runner's thread
    const Recording cancelled = record(runner);
    EXPECT_EQ(cancelled.finished, 1);
    EXPECT_TRUE(cancelled.events.empty());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(record(runner).events.back().phase, TestPhase::done);
}

}  // namespace
}  // namespace tarvik
