#include "internet/internet_test_runner.h"

#include "core/latency_under_load.h"
#include "core/responsiveness.h"
#include "internet/internet_consent.h"
#include "internet/internet_log.h"
#include "measure/ping_stats.h"
#include "measure/round_trip_timer.h"
#include "measure/throughput_phase.h"
#include "measure/throughput_workers.h"
#include "net/http_await.h"

#include <QCoroTimer>

#include <stdexcept>

namespace tarvik {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr double kOverheadFactor = 1.04;
constexpr milliseconds kPause(50);  // between idle checks and before a worker's retry
constexpr milliseconds kTickInterval(100);

// A failure the runner words itself; its text is the message alone.
class RunnerError : public std::runtime_error {
public:
    explicit RunnerError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// 429 Too Many Requests and 503 Service Unavailable: the service says no to testing now, and
// asking again at once (as a failed request otherwise is, after a pause) only adds to it.
bool refusesTests(int status) {
    return status == 429 || status == 503;
}

QString refusalText(int status) {
    return QStringLiteral(
               "The speed-test service is refusing tests right now (HTTP %1). Try again later.")
        .arg(status);
}

QList<QPair<QByteArray, QByteArray>> noCacheHeaders() {
    return {{"cache-control", "no-cache, no-store"}, {"pragma", "no-cache"}};
}

std::optional<CfL4Info> edgeInfoOf(const HttpExchange& exchange) {
    const QByteArray value = exchange.header("server-timing");
    return parseCfL4(value.isEmpty() ? std::nullopt
                                     : std::optional<QString>(QString::fromLatin1(value)));
}

// The byte count the service says it received, when the header holds a whole number.
std::optional<qint64> serviceByteCount(const HttpExchange& exchange) {
    bool ok = false;
    const qint64 count = exchange.header("cf-meta-upload-bytes").trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(count) : std::nullopt;
}

// One latency probe: a one-byte download on `client`, timed from the request to the arrival of
// its answer (RoundTripTimer). Touches nothing but its own locals once it has sent the request, so
// the runner may be gone when it resumes.
QCoro::Task<microseconds> probeOnce(HttpClient& client, QString url, milliseconds timeout) {
    HttpRequestSpec spec;
    spec.url = std::move(url);
    spec.headers = noCacheHeaders();
    spec.totalTimeout = timeout;
    RoundTripTimer timer;
    const std::unique_ptr<HttpExchange> probe = timer.start(client, std::move(spec));
    co_await waitForCompletion(*probe);
    if (refusesTests(probe->status())) {
        throw RunnerError(refusalText(probe->status()));
    }
    if (probe->status() != 200) {
        throw RunnerError(QStringLiteral("latency probe returned HTTP %1").arg(probe->status()));
    }
    co_return timer.roundTrip(*probe);
}

// The sampler's probe: every failure is no sample.
QCoro::Task<std::optional<microseconds>> probeOrNothing(HttpClient& client, QString url,
                                                        milliseconds timeout) {
    try {
        co_return co_await probeOnce(client, std::move(url), timeout);
    } catch (...) {
        co_return std::nullopt;
    }
}

// The RTTs, in ms, of the idle samples from position `from` on.
std::vector<double> idleRttsFrom(const LatencySampler& sampler, size_t from, size_t& taken) {
    std::vector<double> rtts;
    size_t idle = 0;
    for (const LatencySample& sample : sampler.samples()) {
        if (sample.phase != LoadPhase::idle) {
            continue;
        }
        if (idle++ >= from) {
            rtts.push_back(static_cast<double>(sample.rtt.count()) / 1000.0);
        }
    }
    taken = idle;
    return rtts;
}

}  // namespace

// Upload bytes we handed out and bytes the service reported, over the answers that said both.
struct InternetSpeedTestRunner::Accounting {
    qint64 counted = 0;
    qint64 reported = 0;
    bool any = false;

    // A count that cannot be right for this request (none, negative, or well past what it
    // sent) is left out with the request's own bytes; a sum that would overflow ends counting.
    void add(qint64 sent, std::optional<qint64> service) {
        if (!service || *service < 0 || sent < 0 ||
            static_cast<double>(*service) > kMostServiceCountPerSent * static_cast<double>(sent)) {
            return;
        }
        qint64 newCounted = 0;
        qint64 newReported = 0;
        if (__builtin_add_overflow(counted, sent, &newCounted) ||
            __builtin_add_overflow(reported, *service, &newReported)) {
            return;
        }
        counted = newCounted;
        reported = newReported;
        any = true;
    }
    static constexpr double kMostServiceCountPerSent = 1.1;
    std::optional<double> ratio() const {
        if (!any || counted < 1 || reported < 1) {
            return std::nullopt;
        }
        return static_cast<double>(counted) / static_cast<double>(reported);
    }
};

// One throughput phase of this runner: the shared bookkeeping, the payload uploads send from,
// where the service's connection figures go and how events are made.
struct InternetSpeedTestRunner::Phase {
    Phase(bool isUpload, const Settings& s, ThroughputPhase::Cancelled cancelled)
        : upload(isUpload),
          shared({.grace = s.grace,
                  .window = isUpload ? s.uploadWindow : s.downloadWindow,
                  .stallTimeout = s.stallTimeout,
                  .tickInterval = kTickInterval,
                  .overheadFactor = kOverheadFactor,
                  .ignoreStallAfterDeadline = isUpload},
                 std::move(cancelled)),
          payload(isUpload ? ThroughputPhase::randomUploadPayload() : QByteArray()) {}

    const bool upload;
    ThroughputPhase shared;
    const QByteArray payload;
    std::optional<CfL4Info> edge;
    Accounting* accounting = nullptr;
};

InternetSpeedTestRunner::InternetSpeedTestRunner(const InternetTestConsent& consent,
                                                 QObject* parent)
    : InternetSpeedTestRunner(consent, Settings{}, parent) {}

InternetSpeedTestRunner::InternetSpeedTestRunner(const InternetTestConsent&, Settings settings,
                                                 QObject* parent)
    : QObject(parent),
      _settings(std::move(settings)),
      _endpoints(_settings.baseUrl),
      _lifecycle("InternetSpeedTestRunner", &internetLog) {
    qRegisterMetaType<InternetTestProgress>();
}

InternetSpeedTestRunner::~InternetSpeedTestRunner() = default;

void InternetSpeedTestRunner::run() {
    if (!_lifecycle.running()) {
        _last = InternetTestProgress{};
        _lifecycle.start([this] { return _run(); });
    }
}

void InternetSpeedTestRunner::cancel() {
    _lifecycle.cancel();
    // A probe in flight would otherwise hold the run for up to its time-out.
    QMetaObject::invokeMethod(this, &InternetSpeedTestRunner::_closeProbeClient,
                              Qt::QueuedConnection);
}

void InternetSpeedTestRunner::_closeProbeClient() {
    if (_probeClient != nullptr && _cancelled()) {
        _probeClient->close();
    }
}

void InternetSpeedTestRunner::_emit(const InternetTestProgress& event) {
    if (_cancelled()) {
        return;  // a cancelled run reports nothing more
    }
    _last = event;
    emit progress(event);
}

void InternetSpeedTestRunner::_noteRefusal(int status) {
    if (refusesTests(status) && !_refusedWith) {
        _refusedWith = status;
    }
}

QCoro::Task<> InternetSpeedTestRunner::_run() {
    const auto startedAt = Clock::now();
    _refusedWith.reset();
    std::vector<double> idleRtts;
    const PingStats stats(idleRtts);
    // The warm-up and every latency probe share one client, so they reuse one connection.
    HttpClient probeClient(_settings.http);
    _probeClient = &probeClient;
    LatencySampler sampler(
        [&probeClient, url = _endpoints.latencyProbe(), timeout = _settings.stallTimeout] {
            return probeOrNothing(probeClient, url, timeout);
        },
        _settings.sampleInterval);
    std::optional<CfL4Info> edgeDownload;
    std::optional<CfL4Info> edgeUpload;
    Accounting accounting;
    InternetPhase running = InternetPhase::ping;
    try {
        if (!_cancelled()) {
            co_await probeOnce(probeClient, _endpoints.latencyProbe(), _settings.stallTimeout);
        }
        if (!_cancelled()) {
            co_await _idlePhase(sampler, idleRtts);
        }
        if (!_cancelled()) {
            running = InternetPhase::download;
            sampler.startPhase(LoadPhase::download);
            const double download = co_await _throughputPhase(
                false,
                [&](double mbps, double fraction) {
                    return InternetTestProgress{
                        InternetPhase::download, mbps, 0, stats.pingMs(), stats.measuredJitterMs(),
                        0.10 + 0.45 * fraction};
                },
                edgeDownload, nullptr);
            sampler.stopPhase();
            if (!_cancelled()) {
                running = InternetPhase::upload;
                sampler.startPhase(LoadPhase::upload);
                const double upload = co_await _throughputPhase(
                    true,
                    [&](double mbps, double fraction) {
                        return InternetTestProgress{InternetPhase::upload,
                                                    download,
                                                    mbps,
                                                    stats.pingMs(),
                                                    stats.measuredJitterMs(),
                                                    0.55 + 0.45 * fraction};
                    },
                    edgeUpload, &accounting);
                sampler.stopPhase();
                if (!_cancelled()) {
                    sampler.dispose();
                    const InternetTestResult result{
                        download,
                        upload,
                        stats.pingMs(),
                        stats.measuredJitterMs(),
                        sampler.summary(),
                        edgeDownload,
                        edgeUpload,
                        accounting.ratio(),
                        std::chrono::duration_cast<microseconds>(Clock::now() - startedAt),
                        responsivenessRpm(sampler.samples())};
                    _emit(InternetTestProgress{InternetPhase::done, download, upload,
                                               stats.pingMs(), stats.measuredJitterMs(), 1.0,
                                               std::nullopt, std::nullopt, result});
                }
            }
        }
    } catch (...) {
        _emit(InternetTestProgress{InternetPhase::error, _last.downloadMbps, _last.uploadMbps,
                                   stats.pingMs(), stats.measuredJitterMs(), _last.progress,
                                   failureText(std::current_exception()), running, std::nullopt});
    }
    sampler.dispose();
    _probeClient = nullptr;
    probeClient.close();
    _lifecycle.ended();
    emit finished();
}

QCoro::Task<> InternetSpeedTestRunner::_idlePhase(LatencySampler& sampler,
                                                  std::vector<double>& idleRtts) {
    const PingStats stats(idleRtts);
    sampler.startPhase(LoadPhase::idle);
    const auto deadline = Clock::now() + _settings.idleTimeout;
    size_t taken = 0;
    for (;;) {
        const std::vector<double> fresh = idleRttsFrom(sampler, taken, taken);
        idleRtts.insert(idleRtts.end(), fresh.begin(), fresh.end());
        if (_cancelled() || taken >= static_cast<size_t>(_settings.idleSamples) ||
            Clock::now() >= deadline) {
            break;
        }
        _emit(InternetTestProgress{InternetPhase::ping, 0, 0, stats.pingMs(),
                                   stats.measuredJitterMs(),
                                   0.1 * static_cast<double>(taken) / _settings.idleSamples});
        co_await QCoro::sleepFor(kPause);
    }
    sampler.stopPhase();
    if (!_cancelled() && taken == 0) {
        throw RunnerError(
            QStringLiteral("no latency samples: the network answered the first "
                           "probe and then stopped responding"));
    }
}

QCoro::Task<double> InternetSpeedTestRunner::_throughputPhase(bool upload, Maker maker,
                                                              std::optional<CfL4Info>& edge,
                                                              Accounting* accounting) {
    Phase phase(upload, _settings, [this] { return _cancelled() || _refusedWith.has_value(); });
    phase.accounting = accounting;
    std::vector<QCoro::Task<>> workers;
    for (int i = 0; i < _settings.streams; ++i) {
        workers.push_back(upload ? _uploadWorker(phase) : _downloadWorker(phase));
    }
    co_await phase.shared.run(std::move(workers), [this, &maker](double mbps, double fraction) {
        _emit(maker(mbps, fraction));
    });
    edge = phase.edge;

    const ThroughputPhase& done = phase.shared;
    if (_refusedWith && !_cancelled()) {
        throw RunnerError(refusalText(*_refusedWith));
    }
    if (done.stalled()) {
        throw RunnerError(QStringLiteral("stalled"));
    }
    const QString name = upload ? QStringLiteral("upload") : QStringLiteral("download");
    const bool ended = done.stopped() || _cancelled();
    if (!ended && done.completedRequests == 0 && done.lastError &&
        (!upload || done.sawNon200 || !done.sustainedUpload)) {
        throw RunnerError(name + QStringLiteral(" failed: ") + failureText(done.lastError));
    }
    if (!ended && done.bytesMoved() == 0) {
        throw RunnerError(name + QStringLiteral(" failed: ") +
                          (done.lastError
                               ? failureText(done.lastError)
                               : QStringLiteral("the server answered but sent no data (a captive "
                                                "portal or proxy may be intercepting this "
                                                "connection)")));
    }
    // The figure covers the measuring window: an upload's wait for its last answers after the
    // deadline is not transfer time.
    const InternetTestProgress end = maker(done.mbpsAtDeadline(), 1.0);
    _emit(end);
    co_return upload ? end.uploadMbps : end.downloadMbps;
}

WorkerPlan InternetSpeedTestRunner::_workerPlan(Phase& phase) const {
    return {
        .http = _settings.http,
        .keepGoing = [this, &shared = phase.shared] { return shared.keepGoing() && !_refusedWith; },
        .failure =
            [](const QString& message) { return std::make_exception_ptr(RunnerError(message)); },
        .pause = kPause,
        .longestPause = kPause,
        .failuresAfterTheEnd = true};
}

QCoro::Task<> InternetSpeedTestRunner::_downloadWorker(Phase& phase) {
    return runDownloadWorker(
        phase.shared,
        {.worker = _workerPlan(phase),
         .request =
             [this, &shared = phase.shared] {
                 HttpRequestSpec spec;
                 spec.url = _endpoints.down(CloudflareEndpoints::chunkForRate(shared.mbps()));
                 spec.headers = noCacheHeaders();
                 // Two ticks past the stall limit: when nothing moves, the phase is called
                 // stalled before a worker gives up on its request and starts another.
                 spec.headTimeout = _settings.stallTimeout + 2 * kTickInterval;
                 spec.bodyGapTimeout = _settings.stallTimeout + 2 * kTickInterval;
                 return spec;
             },
         .onHead = [this, &phase](const HttpExchange& answer) { _noteHead(phase, answer); },
         .checkWhole = {}});
}

QCoro::Task<> InternetSpeedTestRunner::_uploadWorker(Phase& phase) {
    return runUploadWorker(
        phase.shared,
        {.worker = _workerPlan(phase),
         .url = _endpoints.up(),
         .payload = &phase.payload,
         .stallTimeout = _settings.stallTimeout,
         .onHead = [this, &phase](const HttpExchange& answer) { _noteHead(phase, answer); },
         .onAnswered =
             [&phase](const HttpExchange& answer, qint64 sent) {
                 if (phase.accounting != nullptr) {
                     phase.accounting->add(sent, serviceByteCount(answer));
                 }
             }});
}

void InternetSpeedTestRunner::_noteHead(Phase& phase, const HttpExchange& answer) {
    _noteRefusal(answer.status());
    if (answer.status() == 200) {
        if (auto info = edgeInfoOf(answer)) {
            phase.edge = info;
        }
    }
}

}  // namespace tarvik
