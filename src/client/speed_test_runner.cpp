#include "client/speed_test_runner.h"

#include "client/client_log.h"
#include "core/responsiveness.h"
#include "measure/ping_stats.h"
#include "measure/round_trip_timer.h"
#include "measure/throughput_phase.h"
#include "measure/throughput_workers.h"
#include "net/http_await.h"

#include <algorithm>
#include <cmath>

#include <stdexcept>

namespace tarvik {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kOverheadFactor = 1.04;
constexpr milliseconds kRetryPause(50);
// A server that keeps failing downloads is asked less and less often, up to this pause.
constexpr milliseconds kLongestRetryPause(1000);
// What one download request asks for (ckSize=4): a body that ends sooner is a failed request.
constexpr qint64 kDownloadRequestBytes = 4 * 1024 * 1024;
constexpr milliseconds kWatchdogInterval(100);
// The server's answer while it holds itself for another device's test.
constexpr int kBusyStatus = 409;

// A failure the runner raises itself; its text reads "Exception: " and the message.
class RunnerError : public std::runtime_error {
public:
    explicit RunnerError(const QString& message)
        : std::runtime_error(("Exception: " + message).toStdString()) {}
};

// The watchdog's verdict on a phase that moved no data for too long.
class StallError : public std::runtime_error {
public:
    StallError() : std::runtime_error("TimeoutException: stalled") {}
};

// One latency probe: GET /api/empty on the probe's own connection, timed by the kernel's
// receive timestamp (RoundTripTimer); nothing on a failure or an answer other than 200. Touches
// nothing but its own locals once it has sent the request, so the runner may be gone when it
// resumes.
QCoro::Task<std::optional<std::chrono::microseconds>> probeOrNothing(HttpClient& client,
                                                                     QString url,
                                                                     milliseconds timeout) {
    HttpRequestSpec spec;
    spec.url = std::move(url);
    spec.totalTimeout = timeout;
    RoundTripTimer timer;
    const std::unique_ptr<HttpExchange> probe = timer.start(client, std::move(spec));
    co_await waitForCompletion(*probe);
    if (probe->status() != 200) {
        co_return std::nullopt;
    }
    co_return timer.roundTrip(*probe);
}

// The sampler's probe. The first on the probe connection opens it, and its time would hold the
// handshake as well: it is no sample. One request per call, so a call never reaches for a
// client that the run has closed and dropped meanwhile.
QCoro::Task<std::optional<std::chrono::microseconds>> loadedProbe(HttpClient& client, QString url,
                                                                  milliseconds timeout,
                                                                  std::shared_ptr<bool> opened) {
    const std::optional<std::chrono::microseconds> rtt =
        co_await probeOrNothing(client, std::move(url), timeout);
    const bool first = !*opened;
    *opened = *opened || rtt.has_value();
    co_return first ? std::nullopt : rtt;
}

// The ping phase's round trips as idle samples, then the probes taken under load.
std::vector<LatencySample> runSamples(const std::vector<double>& pingMs,
                                      const std::vector<LatencySample>& loaded) {
    std::vector<LatencySample> all;
    for (const double ms : pingMs) {
        all.push_back({std::chrono::microseconds(std::llround(ms * 1000)), LoadPhase::idle});
    }
    all.insert(all.end(), loaded.begin(), loaded.end());
    return all;
}

}  // namespace

// One throughput phase of this runner: the shared bookkeeping, the payload the uploads send
// from and how progress events are made.
struct SpeedTestRunner::Phase {
    Phase(bool isUpload, const Settings& s, Mapper m, ThroughputPhase::Cancelled cancelled)
        : upload(isUpload),
          shared({.grace = s.grace,
                  .window = s.window,
                  .stallTimeout = s.stallTimeout,
                  .tickInterval = kWatchdogInterval,
                  .overheadFactor = kOverheadFactor,
                  .ignoreStallAfterDeadline = isUpload},
                 std::move(cancelled)),
          payload(isUpload ? ThroughputPhase::randomUploadPayload() : QByteArray()),
          mapper(std::move(m)) {}

    const bool upload;
    ThroughputPhase shared;
    const QByteArray payload;
    const Mapper mapper;
};

SpeedTestRunner::SpeedTestRunner(QString baseUrl, QObject* parent)
    : SpeedTestRunner(std::move(baseUrl), Settings{}, parent) {}

SpeedTestRunner::SpeedTestRunner(QString baseUrl, Settings settings, QObject* parent)
    : QObject(parent),
      _baseUrl(std::move(baseUrl)),
      _settings(std::move(settings)),
      _lifecycle("SpeedTestRunner", &clientLog) {
    qRegisterMetaType<TestProgress>();
}

SpeedTestRunner::~SpeedTestRunner() = default;

void SpeedTestRunner::run() {
    if (!_lifecycle.running()) {
        _last = TestProgress{};
        _lifecycle.start([this] { return _run(); });
    }
}

void SpeedTestRunner::cancel() {
    _lifecycle.cancel();
}

void SpeedTestRunner::_emit(const TestProgress& event) {
    _last = event;
    emit progress(event);
}

QCoro::Task<> SpeedTestRunner::_run() {
    _refusal.reset();
    std::vector<double> samples;
    const PingStats stats(samples, JitterRule::withoutLoneSpikes);
    // The latency probes have a connection of their own, so no byte of theirs meets a meter.
    HttpClient probeClient(_settings.http);
    const QString probeUrl = _baseUrl + QStringLiteral("/api/empty");
    LatencySampler sampler(
        [&probeClient, probeUrl, timeout = _settings.stallTimeout,
         opened = std::make_shared<bool>(false)] {
            return loadedProbe(probeClient, probeUrl, timeout, opened);
        },
        _settings.sampleInterval);
    TestPhase running = TestPhase::ping;
    try {
        co_await _pingPhase(samples);
        if (!_cancelled()) {
            running = TestPhase::download;
            const PhaseFigures download =
                co_await _sampledPhase(false, sampler, [&](double mbps, double fraction) {
                    return TestProgress{
                        TestPhase::download,  mbps, 0, stats.pingMs(), stats.jitterMs(),
                        0.1 + 0.45 * fraction};
                });
            if (!_cancelled()) {
                running = TestPhase::upload;
                const PhaseFigures upload =
                    co_await _sampledPhase(true, sampler, [&](double mbps, double fraction) {
                        return TestProgress{
                            TestPhase::upload, download.mbps,    mbps,
                            stats.pingMs(),    stats.jitterMs(), 0.55 + 0.45 * fraction};
                    });
                if (!_cancelled()) {
                    sampler.dispose();
                    const std::vector<LatencySample> all = runSamples(samples, sampler.samples());
                    TestProgress done{TestPhase::done, download.mbps,    upload.mbps,
                                      stats.pingMs(),  stats.jitterMs(), 1.0};
                    done.downloadGoodputMbps = download.goodputMbps;
                    done.uploadGoodputMbps = upload.goodputMbps;
                    done.latency = LatencyUnderLoad::summarize(all);
                    done.rpm = responsivenessRpm(all);
                    _emit(done);
                }
            }
        }
    } catch (...) {
        _emit(TestProgress{TestPhase::error, _last.downloadMbps, _last.uploadMbps, stats.pingMs(),
                           stats.jitterMs(), _last.progress, failureText(std::current_exception()),
                           running});
    }
    sampler.dispose();
    probeClient.close();
    _lifecycle.ended();
    emit finished();
}

// A throughput phase with the latency probe sampling under its load; each event carries the
// median of the phase's probes so far.
QCoro::Task<SpeedTestRunner::PhaseFigures> SpeedTestRunner::_sampledPhase(bool upload, LatencySampler& sampler,
                                                   Mapper mapper) {
    const LoadPhase load = upload ? LoadPhase::upload : LoadPhase::download;
    sampler.startPhase(load);
    // Stops the sampling however the phase ends, a failure included.
    const std::unique_ptr<LatencySampler, void (*)(LatencySampler*)> stopping(
        &sampler, [](LatencySampler* s) { s->stopPhase(); });
    co_return co_await _throughputPhase(
        upload, [&sampler, load, mapper = std::move(mapper)](double mbps, double fraction) {
            TestProgress event = mapper(mbps, fraction);
            event.loadedLatencyMs = LatencyUnderLoad::_median(sampler.samples(), load);
            return event;
        });
}

QCoro::Task<> SpeedTestRunner::_pingPhase(std::vector<double>& samples) {
    const PingStats stats(samples, JitterRule::withoutLoneSpikes);
    HttpClient client(_settings.http);
    for (int i = 0; i <= _settings.pingCount && !_cancelled(); ++i) {
        HttpRequestSpec spec;
        spec.url = _baseUrl + QStringLiteral("/api/empty");
        spec.totalTimeout = _settings.stallTimeout;
        RoundTripTimer timer;
        const std::unique_ptr<HttpExchange> ping = timer.start(client, std::move(spec));
        co_await waitForCompletion(*ping);
        if (ping->status() != 200) {
            throw RunnerError(QStringLiteral("ping returned HTTP %1").arg(ping->status()));
        }
        if (i == 0) {
            continue;  // the warm-up opens the connection the others reuse
        }
        samples.push_back(static_cast<double>(timer.roundTrip(*ping).count()) / 1000.0);
        _emit(TestProgress{TestPhase::ping, 0, 0, stats.pingMs(), stats.jitterMs(),
                           0.1 * i / _settings.pingCount});
    }
}

QCoro::Task<SpeedTestRunner::PhaseFigures> SpeedTestRunner::_throughputPhase(bool upload,
                                                                             Mapper mapper) {
    // A refusal ends the phase as a cancel would: every request in flight is cut at once.
    Phase phase(upload, _settings, std::move(mapper),
                [this] { return _cancelled() || _refusal.has_value(); });
    std::vector<QCoro::Task<>> workers;
    for (int i = 0; i < _settings.streams; ++i) {
        workers.push_back(upload ? _uploadWorker(phase) : _downloadWorker(phase));
    }
    co_await phase.shared.run(std::move(workers), [this, &phase](double mbps, double fraction) {
        _emit(phase.mapper(mbps, fraction));
    });

    if (_refusal && !_cancelled()) {
        throw RunnerError(*_refusal);
    }
    const ThroughputPhase& done = phase.shared;
    if (done.stalled()) {
        throw StallError();
    }
    if (upload && done.completedRequests == 0 && done.lastError && !done.stopped() &&
        !_cancelled() && (done.sawNon200 || !done.sustainedUpload)) {
        throw RunnerError(QStringLiteral("upload failed: ") + failureText(done.lastError));
    }
    // Bytes alone are no download: a server that fails every request must not read as a speed.
    if (!upload && done.completedRequests == 0 && done.lastError && !done.stopped() &&
        !_cancelled()) {
        throw RunnerError(QStringLiteral("download failed: ") + failureText(done.lastError));
    }
    // The rate over the measuring window: an upload's last answers come after the deadline, and
    // waiting for them must not dilute the figure.
    const double mbps = done.mbpsAtDeadline();
    _emit(phase.mapper(mbps, 1.0));
    // The meter's figure is the payload rate times the overhead factor: undone, it is the
    // goodput a file copy would see.
    co_return PhaseFigures{mbps, mbps / kOverheadFactor};
}

WorkerPlan SpeedTestRunner::_workerPlan(Phase& phase, bool upload) const {
    return {
        .http = _settings.http,
        .keepGoing = [&shared = phase.shared] { return shared.keepGoing(); },
        .failure =
            [](const QString& message) { return std::make_exception_ptr(RunnerError(message)); },
        .pause = kRetryPause,
        // A server that keeps failing downloads is asked less and less often.
        .longestPause = upload ? kRetryPause : kLongestRetryPause,
        .failuresAfterTheEnd = upload};
}

QCoro::Task<> SpeedTestRunner::_downloadWorker(Phase& phase) {
    return runDownloadWorker(
        phase.shared,
        {.worker = _workerPlan(phase, false),
         .request =
             [this] {
                 HttpRequestSpec spec;
                 spec.url = _baseUrl + QStringLiteral("/api/garbage?ckSize=4");
                 spec.headTimeout = _settings.stallTimeout;
                 spec.bodyGapTimeout = _settings.stallTimeout;
                 return spec;
             },
         .onHead = [this](const HttpExchange& answer) { _noteRefusal(answer, false); },
         .checkWhole =
             [](qint64 received) {
                 if (received < kDownloadRequestBytes) {
                     throw RunnerError(QStringLiteral("download ended after %1 of %2 bytes")
                                           .arg(received)
                                           .arg(kDownloadRequestBytes));
                 }
             }});
}

QCoro::Task<> SpeedTestRunner::_uploadWorker(Phase& phase) {
    return runUploadWorker(
        phase.shared, {.worker = _workerPlan(phase, true),
                       .url = _baseUrl + QStringLiteral("/api/empty"),
                       .payload = &phase.payload,
                       .stallTimeout = _settings.stallTimeout,
                       .onHead = [this](const HttpExchange& answer) { _noteRefusal(answer, true); },
                       .onAnswered = {}});
}

void SpeedTestRunner::_noteRefusal(const HttpExchange& answer, bool upload) {
    // 409: the server is testing another device. Retrying would only fail again and again (or,
    // worse, measure while the other device's test runs), so the run ends here.
    if (answer.status() == kBusyStatus && !_refusal) {
        _refusal = (upload ? QStringLiteral("upload") : QStringLiteral("download")) +
                   QStringLiteral(" returned HTTP %1").arg(kBusyStatus);
    }
}

}  // namespace tarvik
