#pragma once

#include "core/lazy_registry.h"
#include "server/foreground_keeper.h"

#include <QThread>

namespace tarvik {

class HistoryStore;
class PlatformServices;
class SettingsService;

// The app root: owns the long-lived services for the life of the program and creates each
// controller the first time a screen asks for it. Screens obtain everything from here by type.
class TarvikApp {
public:
    // The settings and the history store come from start-up; the root closes the store when
    // it is torn down.
    TarvikApp(SettingsService& settings, HistoryStore& history, PlatformServices& platform);
    ~TarvikApp();
    TarvikApp(const TarvikApp&) = delete;
    TarvikApp& operator=(const TarvikApp&) = delete;

    SettingsService& settings() const { return _settings; }
    ForegroundServiceState& foregroundService() { return _foreground; }
    // The thread that runs whatever measures: the test server and the runners.
    QThread& engineThread() { return _engine; }
    HistoryStore& history() const { return _history; }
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
    LazyRegistry _controllers;  // emptied first in the destructor, while the engine still runs
};

}  // namespace tarvik
