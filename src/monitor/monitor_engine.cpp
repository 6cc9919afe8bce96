#include "monitor/monitor_engine.h"

#include "client/run_failure_message.h"
#include "core/lan_addresses.h"
#include "core/network_identity.h"
#include "core/signal_flag.h"
#include "history/history_writer.h"
#include "internet/internet_controller.h"
#include "internet/internet_failure_wording.h"
#include "monitor/monitor_log.h"
#include "net/http_await.h"
#include "net/http_client.h"
#include "protocol/measurement.h"
#include "protocol/wire_json.h"

#include <QPointer>
#include <QThread>

#include <memory>

namespace tarvik {

namespace {

// What one engine shares between its runs and its cancel.
struct EngineCore {
    std::optional<InternetTestConsent> consent;
    HistoryWriter* history = nullptr;
    MonitorEngineSettings settings;
    SpeedTestRunner* lanRunner = nullptr;  // in flight, on the engine thread
    InternetSpeedTestRunner* internetRunner = nullptr;
    QPointer<HttpExchange> infoInFlight;  // the peer's name being asked for
    bool cancelled = false;
};

struct NetworkFacts {
    QString type;
    std::optional<QString> id;
};

MonitorSample failedSample(const QDateTime& at, const QString& error,
                           std::optional<QString> phase = std::nullopt) {
    MonitorSample sample;
    sample.at = at;
    sample.error = error;
    sample.failedPhase = std::move(phase);
    return sample;
}

NetworkFacts readNetworkFacts(const MonitorEngineSettings& settings) {
    NetworkFacts facts{.type = QStringLiteral("unknown")};
    try {
        facts.type = settings.networkTypeLookup();
    } catch (const std::exception&) {
        facts.type = QStringLiteral("unknown");
    }
    try {
        facts.id = settings.networkIdLookup();
    } catch (const std::exception&) {
        facts.id.reset();
    }
    return facts;
}

template <class Runner>
void startOnEngine(Runner* runner, const MonitorEngineSettings& settings) {
    if (settings.engineThread != nullptr) {
        runner->moveToThread(settings.engineThread);
    }
    QMetaObject::invokeMethod(runner, &Runner::run, Qt::QueuedConnection);
}

// The peer's own description of itself, or none when it does not give one in time: the run
// goes on without it.
QCoro::Task<std::optional<ServerIdentity>> askPeerIdentity(std::shared_ptr<EngineCore> core,
                                                           QString baseUrl) {
    HttpClient client;
    const std::unique_ptr<HttpExchange> info =
        client.start({.url = baseUrl + QStringLiteral("/api/info"),
                      .totalTimeout = core->settings.infoTimeout,
                      .keepBody = true,
                      .maxBodyBytes = kMaxWireJsonBytes});
    core->infoInFlight = info.get();
    std::optional<ServerIdentity> identity;
    try {
        co_await waitForCompletion(*info);
        if (info->status() == 200) {
            identity = parseServerInfo(info->body());
        }
    } catch (const std::exception& error) {
        qCDebug(monitorLog).noquote()
            << "MonitorScheduler: the peer's name could not be read:" << error.what();
    }
    client.close();
    co_return identity;
}

bool isThisMachine(const EngineCore& core, const MonitorTarget& target) {
    QStringList own;
    try {
        own = core.settings.lanCandidates();
    } catch (const std::exception& error) {
        qCDebug(monitorLog).noquote()
            << "MonitorScheduler: own-address lookup failed:" << error.what();
    }
    return isSameHostPeer(target.host, own);
}

void recordLan(const EngineCore& core, const MonitorTarget& target,
               const std::optional<ServerIdentity>& peer, const TestProgress& done) {
    if (core.history == nullptr) {
        return;
    }
    const NetworkFacts facts = readNetworkFacts(core.settings);
    core.history->write(
        NewLanResult{
            .direction = QStringLiteral("sent"),
            .myRole = QStringLiteral("client"),
            .peerName = peer && !peer->name.trimmed().isEmpty() ? peer->name : target.label(),
            .peerKind = QStringLiteral("app"),
            .dlMbps = done.downloadMbps,
            .ulMbps = done.uploadMbps,
            .pingMs = done.pingMs,
            .jitterMs = done.jitterMs,
            .networkType = peer ? peer->networkType : QStringLiteral("unknown"),
            .networkId = facts.id,
            .sameHost = isThisMachine(core, target),
            .ownNetworkType = facts.type,
            .peerId = peer ? peer->id : std::nullopt,
            .peerAddress = _canonicalHost(target.host)}
            .withLatency(done.latency, done.rpm),
        {.log = &monitorLog,
         .failurePrefix = QStringLiteral("MonitorScheduler: LAN history write failed:")});
}

void recordInternet(const EngineCore& core, const InternetTestResult& result) {
    if (core.history == nullptr) {
        return;
    }
    const NetworkFacts facts = readNetworkFacts(core.settings);
    core.history->writeInternet(
        internetHistoryRow(result, facts.type, facts.id),
        {.log = &monitorLog,
         .failurePrefix = QStringLiteral("MonitorScheduler: internet history write failed:")});
}

MonitorSample measuredSample(const QDateTime& at, double download, double upload, double ping,
                             std::optional<double> jitter) {
    MonitorSample sample;
    sample.at = at;
    sample.downloadMbps = download;
    sample.uploadMbps = upload;
    sample.pingMs = ping;
    sample.jitterMs = jitter;
    return sample;
}

QCoro::Task<MonitorSample> runLan(std::shared_ptr<EngineCore> core, MonitorTarget target,
                                  QDateTime started) {
    const std::optional<ServerIdentity> peer = co_await askPeerIdentity(core, target.baseUrl());
    if (core->cancelled) {
        co_return failedSample(started, monitorStoppedMessage());
    }
    std::unique_ptr<SpeedTestRunner> runner = core->settings.lanRunnerFactory(target.baseUrl());
    SpeedTestRunner* const running = runner.get();
    core->lanRunner = running;
    std::optional<TestProgress> done;
    std::optional<QString> error;
    std::optional<QString> failedPhase;
    SignalFlag finished;
    QObject::connect(running, &SpeedTestRunner::progress, &finished,
                     [&done, &error, &failedPhase](const TestProgress& event) {
                         if (event.phase == TestPhase::done) {
                             done = event;
                         } else if (event.phase == TestPhase::error) {
                             // A person reads it: the LAN test's words, not the runner's.
                             error = lanRunFailureMessage(
                                 event.error.value_or(QStringLiteral("Test failed")),
                                 event.failedPhase);
                             if (event.failedPhase) {
                                 failedPhase = testPhaseName(*event.failedPhase);
                             }
                         }
                     });
    QObject::connect(running, &SpeedTestRunner::finished, &finished, &SignalFlag::raise);
    startOnEngine(runner.release(), core->settings);
    co_await finished.wait();
    running->deleteLater();  // on its own thread, now that it has finished
    if (core->lanRunner == running) {
        core->lanRunner = nullptr;
    }
    if (core->cancelled) {
        co_return failedSample(started, monitorStoppedMessage());
    }
    MonitorSample sample =
        done ? measuredSample(started, done->downloadMbps, done->uploadMbps, done->pingMs,
                              done->jitterMs)
             : failedSample(started, error.value_or(QStringLiteral("Test failed")), failedPhase);
    if (peer && !peer->name.trimmed().isEmpty()) {
        sample.peerName = peer->name;  // alerts call the server what it calls itself
    }
    if (done) {
        sample.latencyUnderLoad = done->latency;
        sample.rpm = done->rpm;
    }
    if (done) {
        recordLan(*core, target, peer, *done);
    }
    co_return sample;
}

QCoro::Task<MonitorSample> runInternet(std::shared_ptr<EngineCore> core, QDateTime started) {
    std::unique_ptr<InternetSpeedTestRunner> runner =
        core->settings.internetRunnerFactory(*core->consent);
    InternetSpeedTestRunner* const running = runner.get();
    core->internetRunner = running;
    std::optional<InternetTestResult> result;
    std::optional<QString> error;
    std::optional<QString> failedPhase;
    SignalFlag finished;
    QObject::connect(running, &InternetSpeedTestRunner::progress, &finished,
                     [&result, &error, &failedPhase](const InternetTestProgress& event) {
                         if (event.phase == InternetPhase::done && event.result) {
                             result = event.result;
                         } else if (event.phase == InternetPhase::error) {
                             error = event.error.value_or(QStringLiteral("Test failed"));
                             if (event.failedPhase) {
                                 failedPhase = internetPhaseName(*event.failedPhase);
                             }
                         }
                     });
    QObject::connect(running, &InternetSpeedTestRunner::finished, &finished, &SignalFlag::raise);
    startOnEngine(runner.release(), core->settings);
    co_await finished.wait();
    running->deleteLater();
    if (core->internetRunner == running) {
        core->internetRunner = nullptr;
    }
    if (core->cancelled) {
        co_return failedSample(started, monitorStoppedMessage());
    }
    if (!result) {
        co_return failedSample(
            started, internetFailureMessage(error.value_or(QStringLiteral("Test failed"))),
            failedPhase);  // a person reads it: the internet test's words, not the platform's
    }
    recordInternet(*core, *result);
    MonitorSample sample = measuredSample(started, result->downloadMbps, result->uploadMbps,
                                          result->pingMs, result->jitterMs);
    sample.latencyUnderLoad = result->latency;
    sample.rpm = result->rpm;
    co_return sample;
}

QCoro::Task<MonitorSample> runOnce(std::shared_ptr<EngineCore> core, MonitorTarget target) {
    const QDateTime started = QDateTime::currentDateTime();
    if (core->cancelled) {
        co_return failedSample(started, monitorStoppedMessage());
    }
    if (target.kind == MonitorTargetKind::lanPeer) {
        co_return co_await runLan(core, target, started);
    }
    if (!core->consent) {
        co_return failedSample(started, InternetController::consentMessage());
    }
    co_return co_await runInternet(core, started);
}

void cancelEngine(EngineCore& core) {
    core.cancelled = true;
    if (core.infoInFlight) {
        core.infoInFlight->abort();
    }
    if (core.internetRunner != nullptr) {
        core.internetRunner->cancel();  // also a run whose start is still queued
        core.internetRunner = nullptr;
    }
    if (core.lanRunner != nullptr) {
        core.lanRunner->cancel();
        core.lanRunner = nullptr;
    }
}

}  // namespace

QString monitorStoppedMessage() {
    return QStringLiteral("Stopped before the run finished.");
}

MonitorEngine engineRunner(std::optional<InternetTestConsent> consent, HistoryWriter* history,
                           MonitorEngineSettings settings) {
    qRegisterMetaType<TestProgress>();
    qRegisterMetaType<InternetTestProgress>();
    if (!settings.networkTypeLookup) {
        settings.networkTypeLookup = [] { return QStringLiteral("unknown"); };
    }
    if (!settings.networkIdLookup) {
        settings.networkIdLookup = &currentNetworkIdentity;
    }
    if (!settings.lanCandidates) {
        settings.lanCandidates = &detectLanIpv4Candidates;
    }
    if (!settings.lanRunnerFactory) {
        settings.lanRunnerFactory = [lan = settings.lan](const QString& baseUrl) {
            return std::make_unique<SpeedTestRunner>(baseUrl, lan);
        };
    }
    if (!settings.internetRunnerFactory) {
        settings.internetRunnerFactory =
            [internet = settings.internet](const InternetTestConsent& consent) {
                return std::make_unique<InternetSpeedTestRunner>(consent, internet);
            };
    }
    auto core = std::make_shared<EngineCore>(
        EngineCore{.consent = consent, .history = history, .settings = std::move(settings)});
    return MonitorEngine{
        .run = [core](MonitorTarget target) { return runOnce(core, std::move(target)); },
        .cancel = [core] { cancelEngine(*core); },
    };
}

}  // namespace tarvik
