#include "app/tarvik_app.h"

#include "client/client_controller.h"
#include "client/tarvik_discovery.h"
#include "core/settings_service.h"
#include "history/history_store.h"
#include "platform/connectivity.h"
#include "platform/mdns.h"
#include "platform/platform_services.h"
#include "server/server_controller.h"

namespace tarvik {

TarvikApp::TarvikApp(SettingsService& settings, HistoryStore& history, PlatformServices& platform)
    : _settings(settings), _history(history), _platform(platform) {
    // Each controller is one line here:
    //   _controllers.provide<SomeController>([this] { return std::make_unique<SomeController>(...);
    //   });
}

TarvikApp::~TarvikApp() {
    _controllers.clear();  // controllers go first: they may still write to the history
    _engine.quit();
    _engine.wait();
    _history.close();
}

}  // namespace tarvik
