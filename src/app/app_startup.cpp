#include "app/app_startup.h"

#include "core/settings_service.h"
#include "history/history_store.h"
#include "platform/linux/host_name.h"
#include "platform/linux/platform_registration.h"
#include "platform/linux/qsettings_preferences.h"
#include "platform/platform_services.h"

#include <sys/resource.h>

namespace tarvik {

namespace {

// A test server may hold a few hundred sockets at once (see TarvikServer's connection caps);
// the usual soft limit of 1024 descriptors would otherwise be the first thing to run out.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

AppStartup::AppStartup(TarvikApp::Options options)
    : _platform(std::make_unique<PlatformServices>()) {
    raiseOpenFileLimit();
    registerLinuxPlatformServices(*_platform, QSettingsPreferences::defaultFilePath());
    _settings = std::make_unique<SettingsService>(
        _platform->preferences(), SettingsService::defaultDeviceName(linuxHostName()));
    _settings->load();
    _history = std::make_unique<HistoryStore>();
    _app = std::make_unique<TarvikApp>(*_settings, *_history, *_platform, std::move(options));
}

AppStartup::~AppStartup() {
    _app.reset();  // controllers first, then the history they write to
    _history.reset();
    _settings.reset();
    _platform.reset();
}

}  // namespace tarvik
