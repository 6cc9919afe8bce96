#pragma once

#include "core/lazy_registry.h"

namespace tarvik {

class PlatformServices;
class SettingsService;

// The app root: owns the long-lived services for the life of the program and creates each
// controller the first time a screen asks for it. Screens obtain everything from here by type.
class TarvikApp {
public:
    TarvikApp(SettingsService& settings, PlatformServices& platform);
    ~TarvikApp();
    TarvikApp(const TarvikApp&) = delete;
    TarvikApp& operator=(const TarvikApp&) = delete;

    SettingsService& settings() const { return _settings; }
    PlatformServices& platform() const { return _platform; }

    // The one instance of a controller, created on first request.
    template <class T>
    T& get() {
        return _controllers.get<T>();
    }

private:
    SettingsService& _settings;
    PlatformServices& _platform;
    LazyRegistry _controllers;  // destroyed before the services it was given
};

}  // namespace tarvik
