#include "app/tarvik_app.h"

#include "client/client_controller.h"
#include "client/tarvik_discovery.h"
#include "core/network_type.h"
#include "core/settings_service.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "internet/internet_controller.h"
#include "monitor/desktop_monitor_alerter.h"
#include "monitor/monitor_controller.h"
#include "ping/ping_monitor_controller.h"
#include "platform/connectivity.h"
#include "platform/mdns.h"
#include "platform/platform_services.h"
#include "scan/device_scan_controller.h"
#include "server/server_controller.h"

namespace tarvik {

TarvikApp::TarvikApp(SettingsService& settings, HistoryStore& history, PlatformServices& platform,
                     Options options)
    : _settings(settings),
      _history(history),
      _platform(platform),
      _historyWriter(std::make_unique<HistoryWriter>(history.path())) {
    _engine.setObjectName(QStringLiteral("tarvik-engine"));
    _engine.start();
    const auto deviceName = [this, fixed = std::move(options.deviceName)] {
        return fixed.value_or(_settings.deviceName());
    };
    const auto deviceId = [this] { return _settings.deviceId(); };
    // One line per controller: each is made the first time a screen asks for it.
    _controllers.provide<ServerController>([this, deviceName, deviceId] {
        return std::make_unique<ServerController>(
            deviceName, *_historyWriter,
            [this](MdnsServiceInfo service) { return _platform.mdns().registerService(service); },
            ServerController::Options{
                .engineThread = &_engine,
                .connectivity = [this] { return _platform.connectivity().activeKinds(); },
                .deviceId = deviceId});
    });
    _controllers.provide<ClientController>([this, deviceName, deviceId] {
        return std::make_unique<ClientController>(
            deviceName, std::make_unique<TarvikDiscovery>([this](QString type) {
                return _platform.mdns().browse(type);
            }),
            *_historyWriter,
            ClientController::Options{
                .engineThread = &_engine,
                .networkTypeLookup =
                    [this] { return currentNetworkType(_platform.connectivity()); },
                .deviceId = deviceId});
    });
    _controllers.provide<DeviceScanController>([this, deviceName] {
        return std::make_unique<DeviceScanController>(
            get<ClientController>(), [this](QString type) { return _platform.mdns().browse(type); },
            DeviceScanController::Options{.engineThread = &_engine, .selfName = [deviceName] {
                                              return std::optional<QString>(deviceName());
                                          }});
    });
    _controllers.provide<InternetController>(
        [this, service = options.internetService, caFile = options.internetCaFile] {
            InternetController::Options internet{.engineThread = &_engine};
            internet.runnerSettings.baseUrl = service.value_or(internet.runnerSettings.baseUrl);
            internet.runnerSettings.http.caFile = caFile;
            internet.networkTypeLookup = [this] {
                return currentNetworkType(_platform.connectivity());
            };
            return std::make_unique<InternetController>(_history, *_historyWriter, _settings,
                                                        std::move(internet));
        });
    _controllers.provide<MonitorController>([this, service = options.internetService,
                                             caFile = options.internetCaFile,
                                             desktopAlerts = options.monitorDesktopAlerts,
                                             factory = options.monitorEngineFactory,
                                             timing = options.monitorTiming] {
        MonitorController::Options monitor{.engineFactory = factory, .timing = timing};
        if (!monitor.engineFactory) {
            monitor.engineFactory = [this, service,
                                     caFile](std::optional<InternetTestConsent> consent) {
                MonitorEngineSettings engine{.engineThread = &_engine};
                engine.internet.baseUrl = service.value_or(engine.internet.baseUrl);
                engine.internet.http.caFile = caFile;
                engine.networkTypeLookup = [this] {
                    return currentNetworkType(_platform.connectivity());
                };
                return engineRunner(std::move(consent), _historyWriter.get(), std::move(engine));
            };
        }
        if (desktopAlerts) {
            monitor.alerter =
                std::make_shared<DesktopMonitorAlerter>(_platform.desktopNotifications());
        }
        return std::make_unique<MonitorController>(std::move(monitor));
    });
    _controllers.provide<PingMonitorController>([this, notify = options.pingDesktopNotifications,
                                                 settings = options.pingSettings,
                                                 icmpAccess = options.pingIcmpAccess] {
        return std::make_unique<PingMonitorController>(PingMonitorController::Options{
            .engineThread = &_engine,
            .settings = settings,
            .icmpAccess = icmpAccess,
            .notifications = notify ? &_platform.desktopNotifications() : nullptr});
    });
}

TarvikApp::TarvikApp(SettingsService& settings, HistoryStore& history, PlatformServices& platform)
    : TarvikApp(settings, history, platform, Options{}) {}

TarvikApp::~TarvikApp() {
    _controllers.clear();  // controllers go first: they may still write to the history
    _engine.quit();
    _engine.wait();
    _historyWriter->close();  // what still waits gets its last, bounded try
    _history.close();
}

}  // namespace tarvik
