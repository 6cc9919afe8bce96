#include "internet/internet_controller.h"

#include "core/network_identity.h"
#include "core/settings_service.h"
#include "core/signal_flag.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "internet/internet_consent.h"
#include "internet/internet_failure_wording.h"
#include "internet/internet_log.h"
#include "net/http_client.h"

#include <QPointer>
#include <QThread>

#include <memory>

namespace tarvik {

NewInternetResult internetHistoryRow(const InternetTestResult& result, const QString& networkType,
                                     const std::optional<QString>& networkId) {
    const LatencyUnderLoadSummary& latency = result.latency;
    return {.dlMbps = result.downloadMbps,
            .ulMbps = result.uploadMbps,
            .pingMs = result.pingMs,
            .jitterMs = result.jitterMs,
            .bloatMs = latency.bloat,
            .grade = latency.grade ? std::optional(gradeLetter(*latency.grade)) : std::nullopt,
            .networkType = networkType,
            .networkId = networkId};
}

namespace {

QString textOf(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

}  // namespace

QString InternetController::consentMessage() {
    return QStringLiteral(
        "This test was not run, and no data was sent. The internet test contacts Cloudflare, so "
        "Tarvik needs your agreement first \u2014 open Internet Speed from the home screen to "
        "read the notice and decide.");
}

InternetController::InternetController(HistoryStore& history, HistoryWriter& writer,
                                       SettingsService& settings, Options options, QObject* parent)
    : QObject(parent),
      _history(history),
      _writer(writer),
      _settings(settings),
      _options(std::move(options)) {
    qRegisterMetaType<InternetTestProgress>();
    if (!_options.runnerFactory) {
        _options.runnerFactory = [settings =
                                      _options.runnerSettings](const InternetTestConsent& consent) {
            return std::make_unique<InternetSpeedTestRunner>(consent, settings);
        };
    }
    if (!_options.networkTypeLookup) {
        _options.networkTypeLookup = [] { return QStringLiteral("unknown"); };
    }
    if (!_options.networkIdLookup) {
        _options.networkIdLookup = &currentNetworkIdentity;
    }
    if (!_options.traceLookup) {
        _options.traceLookup = [this] { return _defaultTrace(); };
    }
    if (!_options.clock) {
        _options.clock = &std::chrono::system_clock::now;
    }
}

InternetController::~InternetController() {
    dispose();
}

void InternetController::_notify() {
    if (!_disposed) {
        emit changed();
    }
}

QCoro::Task<> InternetController::run() {
    if (_uiPhase == InternetUiPhase::running || _disposed) {
        co_return;
    }
    const std::optional<InternetTestConsent> consent = InternetTestConsent::granted(_settings);
    if (!consent) {
        ++_generation;
        _dropRunner();
        _result.reset();
        _fail(consentMessage(), std::nullopt);
        co_return;
    }
    const quint64 generation = ++_generation;
    _dropRunner();
    _clearRun();
    _uiPhase = InternetUiPhase::running;
    _phase = InternetPhase::ping;
    _notify();

    InternetSpeedTestRunner* runner = nullptr;
    try {
        runner = _options.runnerFactory(*consent).release();
        if (runner == nullptr) {
            throw std::runtime_error("no internet test runner was made");
        }
        if (_options.engineThread != nullptr) {
            runner->moveToThread(_options.engineThread);
        }
    } catch (const std::exception& error) {
        // Nothing was started: the run ends here, and Retry can start the next one.
        delete runner;
        qCDebug(internetLog).noquote()
            << "InternetController: the test could not be started:" << textOf(error);
        _fail(internetFailureMessage(error), InternetPhase::ping);
        co_return;
    }
    _runner = runner;
    connect(
        runner, &InternetSpeedTestRunner::progress, this,
        [this, generation](const InternetTestProgress& event) { _onProgress(generation, event); });
    SignalFlag finished;
    connect(runner, &InternetSpeedTestRunner::finished, &finished, &SignalFlag::raise);
    QMetaObject::invokeMethod(runner, &InternetSpeedTestRunner::run, Qt::QueuedConnection);
    const QPointer<InternetController> self(this);
    co_await finished.wait();
    runner->deleteLater();  // on its own thread, once nothing here refers to it any more
    if (self && _runner == runner) {
        _runner = nullptr;
    }
}

void InternetController::_onProgress(quint64 generation, const InternetTestProgress& event) {
    if (generation != _generation || _disposed) {
        return;  // a superseded run: its runner has been cancelled
    }
    _downloadMbps = event.downloadMbps;
    _uploadMbps = event.uploadMbps;
    _pingMs = event.pingMs;
    _jitterMs = event.jitterMs;
    _progress = event.progress;
    _phase = event.phase;
    if (event.phase == InternetPhase::done && event.result) {
        _result = event.result;
        _uiPhase = InternetUiPhase::result;
        _comparing = true;
        _traceLookup = TraceLookup::pending;
        _notify();
        _finalize(generation, *event.result);  // not waited for
        return;
    }
    if (event.phase == InternetPhase::error) {
        _fail(event.error, event.failedPhase);
        return;
    }
    _notify();
}

void InternetController::_fail(std::optional<QString> error, std::optional<InternetPhase> phase) {
    _uiPhase = InternetUiPhase::error;
    _error = std::move(error);
    _failedPhase = phase;
    _failedAt = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(_options.clock().time_since_epoch())
            .count());
    _notify();
}

std::optional<QString> InternetController::errorMessage() const {
    if (!_error) {
        return std::nullopt;
    }
    return internetFailureMessage(*_error);
}

QCoro::Task<> InternetController::_finalize(quint64 generation, InternetTestResult result) {
    try {
        _networkType = _options.networkTypeLookup();
    } catch (const std::exception&) {
        _networkType = QStringLiteral("unknown");
    }
    try {
        _networkId = _options.networkIdLookup();
    } catch (const std::exception&) {
        _networkId.reset();
    }
    if (generation != _generation) {
        co_return;
    }
    const QPointer<InternetController> self(this);
    const std::optional<CloudflareTrace> trace = co_await _awaitTrace();
    if (!self || generation != _generation) {
        co_return;  // reset, cancelled or superseded: nothing is recorded
    }
    _trace = trace;
    _traceLookup = trace ? TraceLookup::answered : TraceLookup::failed;
    _notify();

    BottleneckAssessment assessment{.verdict = BottleneckCase::unknown,
                                    .internetMbps = result.downloadMbps};
    try {
        assessment = assessBottleneck(_history.allEntries(), _networkId, _networkType,
                                      _options.clock(), result.downloadMbps);
    } catch (const std::exception& error) {
        qCDebug(internetLog).noquote()
            << "InternetController: bottleneck comparison failed:" << textOf(error);
    }
    _record(result);
    if (generation == _generation) {
        _bottleneck = assessment;
        _comparing = false;
        _notify();
    }
}

namespace {

struct TraceWait {
    std::optional<CloudflareTrace> trace;
    SignalFlag ended;
};

QCoro::Task<> lookUpInto(std::shared_ptr<TraceWait> wait,
                         InternetControllerOptions::TraceLookup lookup) {
    try {
        wait->trace = co_await lookup();
    } catch (const std::exception& error) {
        qCDebug(internetLog).noquote()
            << "InternetController: trace lookup failed:" << textOf(error);
    }
    wait->ended.raise();
}

}  // namespace

QCoro::Task<std::optional<CloudflareTrace>> InternetController::_awaitTrace() {
    // The lookup runs on its own, so that recordWithoutTrace() can end the wait before it does.
    auto wait = std::make_shared<TraceWait>();
    _traceWait = &wait->ended;
    lookUpInto(wait, _options.traceLookup);
    co_await wait->ended.wait();
    co_return wait->trace;
}

void InternetController::recordWithoutTrace() {
    if (_uiPhase == InternetUiPhase::result && _traceLookup == TraceLookup::pending && _traceWait) {
        _traceWait->raise();
    }
}

void InternetController::_record(const InternetTestResult& result) {
    _writer.writeInternet(
        internetHistoryRow(result, _networkType, _networkId),
        {.log = &internetLog,
         .failurePrefix = QStringLiteral("InternetController: internet history write failed:")},
        this, [this, generation = _generation](HistoryWriter::Outcome outcome) {
            if (generation != _generation) {
                return;  // a later run or a reset: its own row is what counts now
            }
            _recorded = outcome == HistoryWriter::Outcome::written;
            _notify();
        });
}

void InternetController::cancel() {
    if (_uiPhase == InternetUiPhase::running) {
        reset();
    }
}

void InternetController::reset() {
    ++_generation;
    _dropRunner();
    _clearRun();
    _uiPhase = InternetUiPhase::idle;
    _notify();
}

void InternetController::dispose() {
    if (_disposed) {
        return;
    }
    _disposed = true;
    ++_generation;
    _dropRunner();
}

void InternetController::_dropRunner() {
    if (_runner != nullptr) {
        _runner->cancel();
        _runner = nullptr;  // deleted once it has finished
    }
}

void InternetController::_clearRun() {
    _downloadMbps = 0;
    _uploadMbps = 0;
    _pingMs = 0;
    _jitterMs.reset();
    _progress = 0;
    _phase.reset();
    _result.reset();
    _error.reset();
    _failedPhase.reset();
    _failedAt.reset();
    _trace.reset();
    _traceLookup = TraceLookup::none;
    _bottleneck.reset();
    _comparing = false;
    _recorded.reset();
}

QCoro::Task<std::optional<CloudflareTrace>> InternetController::_defaultTrace() const {
    HttpClient client(_options.runnerSettings.http);
    const std::optional<CloudflareTrace> trace =
        co_await fetchCloudflareTrace(client, _options.runnerSettings.baseUrl);
    client.close();
    co_return trace;
}

}  // namespace tarvik
