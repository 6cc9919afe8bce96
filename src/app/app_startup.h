#pragma once

#include "app/tarvik_app.h"

#include <memory>

namespace tarvik {

class PlatformServices;

// Start-up, the same for the window and for tarvik-cli: the Linux platform services, the
// settings (loaded), the history (opened on first use, so a damaged file never stops start-up)
// and the app root with its engine thread. Torn down in the reverse order.
class AppStartup {
public:
    explicit AppStartup(TarvikApp::Options options = {});
    ~AppStartup();
    AppStartup(const AppStartup&) = delete;
    AppStartup& operator=(const AppStartup&) = delete;

    TarvikApp& app() const { return *_app; }

private:
    std::unique_ptr<PlatformServices> _platform;
    std::unique_ptr<SettingsService> _settings;
    std::unique_ptr<HistoryStore> _history;
    std::unique_ptr<TarvikApp> _app;
};

}  // namespace tarvik
