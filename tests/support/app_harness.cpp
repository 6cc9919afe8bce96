#include "support/app_harness.h"

#include "app/app_shell.h"
#include "core/lan_addresses.h"
#include "platform/connectivity.h"
#include "protocol/server_handlers.h"
#include "server/tarvik_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTimer>

#include <stdexcept>

namespace tarvik::harness {

std::optional<QString> MemoryPreferences::string(const QString& key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(it->toString());
}

std::optional<bool> MemoryPreferences::boolean(const QString& key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(it->toBool());
}

void MemoryPreferences::setString(const QString& key, const QString& value) {
    if (failWrites) {
        throw std::runtime_error("preferences: the settings file is read-only");
    }
    values.insert(key, value);
}

void MemoryPreferences::setBoolean(const QString& key, bool value) {
    if (failWrites) {
        throw std::runtime_error("preferences: the settings file is read-only");
    }
    values.insert(key, value);
}

void MemoryPreferences::remove(const QString& key) {
    values.remove(key);
}

QCoro::Task<> ListedBrowse::stop() {
    co_return;
}

void ListedBrowse::publish(QList<MdnsFoundService> services) {
    found = std::move(services);
    emit changed();
}

namespace {

class NamedRegistration : public MdnsRegistration {
public:
    explicit NamedRegistration(QString name) : _name(std::move(name)) {}
    QString instanceName() const override { return _name; }
    QCoro::Task<> unregister() override { co_return; }

private:
    QString _name;
};

class StopCountingBrowse : public ListedBrowse {
public:
    explicit StopCountingBrowse(int& stops) : _stops(stops) {}
    ~StopCountingBrowse() override { ++_stops; }

private:
    int& _stops;
};

class NoConnectivity : public Connectivity {
public:
    ConnectivityKinds activeKinds() const override { return ConnectivityKind::Wifi; }
};

}  // namespace

QCoro::Task<std::unique_ptr<MdnsRegistration>> ListedMdns::registerService(
    MdnsServiceInfo service) {
    if (registrationGate) {
        co_await registrationGate->wait();
    }
    co_return std::make_unique<NamedRegistration>(service.instanceName);
}

QCoro::Task<std::unique_ptr<MdnsBrowse>> ListedMdns::browse(QString) {
    ++browsesStarted;
    auto browse = std::make_unique<StopCountingBrowse>(browsesStopped);
    browse->found = announced;
    current = browse.get();
    co_return browse;
}

void ListedMdns::announce(QList<MdnsFoundService> services) {
    announced = services;
    if (current) {
        current->publish(std::move(services));
    }
}

MdnsFoundService tarvikService(const QString& name, quint16 port, const QString& address) {
    return {name,
            QStringLiteral("box.local"),
            port,
            {{address, false}},
            encodeTxtRecord({{"name", name.toUtf8()}, {"model", "linux"}, {"version", "1"}})};
}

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

AppHarness::AppHarness(Options options)
    : lanCandidates(options.lanCandidates), _options(std::move(options)) {
    QStandardPaths::setTestModeEnabled(true);
    auto preferences = std::make_unique<MemoryPreferences>();
    auto keepAwake = std::make_unique<CountingKeepAwake>();
    auto mdns = std::make_unique<ListedMdns>();
    _preferences = preferences.get();
    _keepAwake = keepAwake.get();
    _mdns = mdns.get();
    _platform.registerPreferences(std::move(preferences));
    _platform.registerKeepAwake(std::move(keepAwake));
    _platform.registerMdns(std::move(mdns));
    _platform.registerConnectivity(std::make_unique<NoConnectivity>());
    _settings = std::make_unique<SettingsService>(*_preferences, QStringLiteral("Tarvik on linux"));
    _history = std::make_unique<HistoryStore>(historyPath());
    _app = std::make_unique<TarvikApp>(*_settings, *_history, _platform);

    TarvikApp* app = _app.get();
    QThread* engine = _options.engineThread ? &app->engineThread() : nullptr;
    const auto deviceName = [this] { return _settings->deviceName(); };
    _app->provide<ServerController>([this, app, engine, deviceName] {
        return std::make_unique<ServerController>(
            deviceName, app->history(),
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
                .connectivity = [] { return ConnectivityKinds(ConnectivityKind::Wifi); }});
    });
    _app->provide<ClientController>([this, app, engine, deviceName] {
        const SpeedTestRunner::Settings runner = _options.runner;
        return std::make_unique<ClientController>(
            deviceName, std::make_unique<TarvikDiscovery>([this](QString type) {
                return _mdns->browse(std::move(type));
            }),
            app->history(),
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
}

AppHarness::~AppHarness() = default;

std::unique_ptr<AppShell> AppHarness::makeShell(QSize size) {
    auto shell = std::make_unique<AppShell>(*_app);
    shell->resize(size);
    shell->show();
    return shell;
}

void settle(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace tarvik::harness
