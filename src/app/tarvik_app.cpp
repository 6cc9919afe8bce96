#include "app/tarvik_app.h"

#include "history/history_store.h"

namespace tarvik {

TarvikApp::TarvikApp(SettingsService& settings, HistoryStore& history, PlatformServices& platform)
    : _settings(settings), _history(history), _platform(platform) {
    // Each controller is one line here:
    //   _controllers.provide<SomeController>([this] { return std::make_unique<SomeController>(...);
    //   });
}

TarvikApp::~TarvikApp() {
    _controllers.clear();  // controllers go first: they may still write to the history
    _history.close();
}

}  // namespace tarvik
