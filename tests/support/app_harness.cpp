#include "support/app_harness.h"

#include "core/lan_addresses.h"
#include "history/history_writer.h"
#include "platform/connectivity.h"
#include "protocol/server_handlers.h"
#include "server/tarvik_server.h"
#include "shell/app_shell.h"
#include "support/scripted_pings.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTime>
#include <QTimer>

#include <stdexcept>

namespace tarvik::testing {

namespace {

class NoConnectivity : public Connectivity {
public:
    ConnectivityKinds activeKinds() const override { return ConnectivityKind::wifi; }
};

}  // namespace

ScriptedRunner::ScriptedRunner(QString baseUrl, QList<TestProgress> events,
                               std::chrono::milliseconds step, bool hold)
    : SpeedTestRunner(std::move(baseUrl)), _events(std::move(events)), _step(step), _hold(hold) {}

void ScriptedRunner::run() {
    auto* timer = new QTimer(this);
    timer->setInterval(_step);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (_finished) {
            timer->stop();
            return;
        }
        if (_events.isEmpty()) {
            timer->stop();
            if (!_hold) {
                _finish();
            }
            return;
        }
        emit progress(_events.takeFirst());
    });
    timer->start();
}

void ScriptedRunner::cancel() {
    QMetaObject::invokeMethod(
        this, [this] { _finish(); }, Qt::QueuedConnection);
}

void ScriptedRunner::_finish() {
    if (!_finished) {
        _finished = true;
        emit finished();
    }
}

ScriptedInternetRunner::ScriptedInternetRunner(const InternetTestConsent& consent,
                                               QList<InternetTestProgress> events,
                                               std::chrono::milliseconds step, bool hold)
    : InternetSpeedTestRunner(consent), _events(std::move(events)), _step(step), _hold(hold) {}

void ScriptedInternetRunner::run() {
    auto* timer = new QTimer(this);
    timer->setInterval(_step);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (_finished) {
            timer->stop();
            return;
        }
        if (_events.isEmpty()) {
            timer->stop();
            if (!_hold) {
                _finish();
            }
            return;
        }
        emit progress(_events.takeFirst());
    });
    timer->start();
}

void ScriptedInternetRunner::cancel() {
    QMetaObject::invokeMethod(
        this, [this] { _finish(); }, Qt::QueuedConnection);
}

void ScriptedInternetRunner::_finish() {
    if (!_finished) {
        _finished = true;
        emit finished();
    }
}

AppHarness::AppHarness(HarnessOptions options)
    : lanCandidates(options.lanCandidates), _options(std::move(options)) {
    QStandardPaths::setTestModeEnabled(true);
    auto preferences = std::make_unique<MemoryPreferences>();
    auto keepAwake = std::make_unique<CountingKeepAwake>();
    auto mdns = std::make_unique<FakeMdns>();
    auto clipboard = std::make_unique<RecordingClipboard>();
    std::unique_ptr<DesktopNotifications> notifications;
    if (_options.desktopNotifications) {
        notifications = _options.desktopNotifications();
    } else {
        auto recording = std::make_unique<RecordingNotifications>();
        _notifications = recording.get();
        notifications = std::move(recording);
    }
    _clipboard = clipboard.get();
    _preferences = preferences.get();
    _keepAwake = keepAwake.get();
    _mdns = mdns.get();
    _platform.registerPreferences(std::move(preferences));
    _platform.registerKeepAwake(std::move(keepAwake));
    _platform.registerMdns(std::move(mdns));
    _platform.registerClipboard(std::move(clipboard));
    _platform.registerDesktopNotifications(std::move(notifications));
    _platform.registerConnectivity(std::make_unique<NoConnectivity>());
    _settings = std::make_unique<SettingsService>(*_preferences, QStringLiteral("Tarvik on linux"));
    _history = std::make_unique<HistoryStore>(historyPath());
    // The monitor as the root makes it, on the script instead of real runs and real time.
    const MonitorControllerOptions scripted = monitor.options();
    _app = std::make_unique<TarvikApp>(
        *_settings, *_history, _platform,
        TarvikApp::Options{.monitorEngineFactory = scripted.engineFactory,
                           .monitorTiming = scripted.timing,
                           .pingSettings = [this] { return scriptedPingSettings(pingScript); }});

    TarvikApp* app = _app.get();
    QThread* engine = _options.engineThread ? &app->engineThread() : nullptr;
    const auto deviceName = [this] { return _settings->deviceName(); };
    _app->provide<ServerController>([this, app, engine, deviceName] {
        return std::make_unique<ServerController>(
            deviceName, app->historyWriter(),
            [this](MdnsServiceInfo service) { return _mdns->registerService(service); },
            ServerController::Options{
                .engineThread = engine,
                .serverFactory =
                    [this](std::unique_ptr<ProtocolHandlers> handlers) {
                        return std::make_unique<TarvikServer>(
                            std::move(handlers), TarvikServer::Settings{.firstPort = serverPort,
                                                                        .lastPort = serverPort});
                    },
                .lanCandidates = [this] { return lanCandidates; },
                .connectivity = [] { return ConnectivityKinds(ConnectivityKind::wifi); }});
    });
    _app->provide<ClientController>([this, app, engine, deviceName] {
        const SpeedTestRunner::Settings runner = _options.runner;
        return std::make_unique<ClientController>(
            deviceName, std::make_unique<TarvikDiscovery>([this](QString type) {
                return _mdns->browse(std::move(type));
            }),
            app->historyWriter(),
            ClientController::Options{
                .engineThread = engine,
                .runnerFactory =
                    [this, runner](const QString& baseUrl) -> std::unique_ptr<SpeedTestRunner> {
                    if (script) {
                        return std::make_unique<ScriptedRunner>(baseUrl, script->events,
                                                                script->step, script->hold);
                    }
                    return std::make_unique<SpeedTestRunner>(baseUrl, runner);
                },
                .networkIdentity = [] { return std::optional<QString>("192.168.1.0/24"); },
                .lanCandidates = [] { return QStringList{QStringLiteral("192.168.1.20")}; },
                .sameHostPeer =
                    [this](const QString& host, const QStringList& own) {
                        return sameHost.value_or(isSameHostPeer(host, own));
                    }});
    });
    _provideInternet(engine);
    _provideDeviceScan(engine);
}

InternetSpeedTestRunner::Settings AppHarness::closedInternetService() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    InternetSpeedTestRunner::Settings settings;
    settings.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort());
    return settings;
}

void AppHarness::_provideInternet(QThread* engine) {
    _app->provide<InternetController>([this, engine] {
        return std::make_unique<InternetController>(
            *_history, _app->historyWriter(), *_settings,
            InternetController::Options{
                .engineThread = engine,
                .runnerFactory =
                    [this](const InternetTestConsent& consent) { return _internetRunner(consent); },
                .networkTypeLookup = [this] { return internetNetworkType; },
                .networkIdLookup = [this] { return internetNetworkId; },
                .traceLookup = [this] { return _lookUpTrace(); }});
    });
}

std::unique_ptr<InternetSpeedTestRunner> AppHarness::_internetRunner(
    const InternetTestConsent& consent) {
    ++internetRuns;
    if (internetScript) {
        return std::make_unique<ScriptedInternetRunner>(consent, internetScript->events,
                                                        internetScript->step, internetScript->hold);
    }
    return std::make_unique<InternetSpeedTestRunner>(consent, internetRunner);
}

QCoro::Task<std::optional<CloudflareTrace>> AppHarness::_lookUpTrace() {
    if (traceGate != nullptr) {
        co_await traceGate->wait();
    }
    // A copy: QCoro moves from an lvalue that is co_returned.
    std::optional<CloudflareTrace> trace = internetTrace;
    co_return trace;
}

void AppHarness::_provideDeviceScan(QThread* engine) {
    _app->provide<DeviceScanController>([this, engine] {
        return std::make_unique<DeviceScanController>(
            _app->get<ClientController>(),
            [this](QString type) { return _browseNames(std::move(type)); },
            DeviceScanController::Options{
                .engineThread = engine,
                .localNetworks =
                    [this] {
                        QList<ScanNetwork> networks;
                        if (const auto subnet =
                                scanLocalIp ? ScanSubnet::around(*scanLocalIp, 24) : std::nullopt) {
                            networks << ScanNetwork{QStringLiteral("wlan0"), *scanLocalIp, *subnet};
                        }
                        return networks + scanOtherNetworks;
                    },
                .selfName = [this] { return std::optional<QString>(_settings->deviceName()); },
                .operations = [this] { return scanWorld.operations(); },
                // Every scan takes 10.4 s and ends at 16:05, so that its summary never varies.
                .monotonicClock =
                    [elapsed = std::make_shared<qint64>(0)] {
                        *elapsed += 10400;
                        return std::chrono::milliseconds(*elapsed);
                    },
                .timeOfDay = [] { return QTime(16, 5); }});
    });
}

QCoro::Task<std::unique_ptr<MdnsBrowse>> AppHarness::_browseNames(QString type) {
    if (nameBrowseFails) {
        throw std::runtime_error("mDNS: cannot reach avahi-daemon: Daemon not running");
    }
    auto browse = std::make_unique<FakeBrowse>();
    browse->found = mdnsNames.value(type);
    co_return browse;
}

AppHarness::~AppHarness() = default;

HistoryStore& AppHarness::history() {
    waitUntil([this] { return _app->historyWriter().pending() == 0; });
    return *_history;
}

std::unique_ptr<AppShell> AppHarness::makeShell(QSize size) {
    auto shell = std::make_unique<AppShell>(*_app);
    shell->resize(size);
    shell->show();
    return shell;
}

}  // namespace tarvik::testing
