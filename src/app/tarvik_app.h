#pragma once

#include "core/lazy_registry.h"
#include "monitor/monitor_controller.h"
#include "ping/icmp_echo.h"
#include "ping/ping_monitor_settings.h"
#include "server/foreground_service_state.h"

#include <QString>
#include <QThread>

#include <memory>
#include <optional>

namespace tarvik {

class HistoryStore;
class HistoryWriter;
class PlatformServices;
class SettingsService;

// The app root: owns the long-lived services for the life of the program and creates each
// controller the first time something asks for it. The window's shell and tarvik-cli build it
// the same way; the shell hands each screen the controllers it uses.
class TarvikApp {
public:
    struct Options {
        // A device name that wins over the saved one for this run, without being saved
        // (tarvik-cli serve --name).
        std::optional<QString> deviceName;
        // Another speed-test service for the internet test, and the certificates to trust for
        // it (tarvik-cli internet --service/--cacert); the window always uses the public one.
        std::optional<QString> internetService;
        QString internetCaFile;
        // Whether the monitor's alerts also go to the desktop's notification service (the
        // window: yes; tarvik-cli monitor: only with --notify, as a headless box has no desktop).
        bool monitorDesktopAlerts = true;
        // How the monitor's sessions run their tests and keep time; none: real runs on the
        // engine thread and the wall clock. Tests and the gallery script them; the alerter
        // stays the root's.
        std::function<MonitorEngine(std::optional<InternetTestConsent>)> monitorEngineFactory;
        MonitorScheduler::Timing monitorTiming;
        // Whether the ping monitor's outages also go to the desktop's notification service (the
        // window: yes; tarvik-cli ping: only with --notify).
        bool pingDesktopNotifications = true;
        // How the ping monitor's sessions probe and keep time, and which ICMP socket this
        // process may open; none: real probes and the real check. Tests and the gallery script
        // them.
        std::function<PingMonitorSettings()> pingSettings;
        std::function<IcmpAccess()> pingIcmpAccess;
    };

    // The settings and the history store come from start-up; the root closes the store when
    // it is torn down. New rows go through the root's history writer (its own connection to the
    // same file); at teardown, once the controllers are gone, it gives the rows still waiting a
    // bounded last try before the store closes.
    TarvikApp(SettingsService& settings, HistoryStore& history, PlatformServices& platform,
              Options options);
    TarvikApp(SettingsService& settings, HistoryStore& history, PlatformServices& platform);
    ~TarvikApp();
    TarvikApp(const TarvikApp&) = delete;
    TarvikApp& operator=(const TarvikApp&) = delete;

    SettingsService& settings() const { return _settings; }
    ForegroundServiceState& foregroundService() { return _foreground; }
    // The thread that runs whatever measures: the test server and the runners.
    QThread& engineThread() { return _engine; }
    HistoryStore& history() const { return _history; }
    // Where controllers hand new rows; `written` tells readers when to read again.
    HistoryWriter& historyWriter() const { return *_historyWriter; }
    PlatformServices& platform() const { return _platform; }

    // The one instance of a controller, created on first request.
    template <class T>
    T& get() {
        return _controllers.get<T>();
    }

    // Replaces how a controller is made, before anything asked for it (tests, the gallery).
    template <class T>
    void provide(std::function<std::unique_ptr<T>()> factory) {
        _controllers.provide<T>(std::move(factory));
    }

private:
    SettingsService& _settings;
    HistoryStore& _history;
    PlatformServices& _platform;
    ForegroundServiceState _foreground;
    QThread _engine;
    std::unique_ptr<HistoryWriter> _historyWriter;
    LazyRegistry _controllers;  // emptied first in the destructor, while the engine still runs
};

}  // namespace tarvik
