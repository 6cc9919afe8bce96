#include "app/tarvik_app.h"

namespace tarvik {

TarvikApp::TarvikApp(SettingsService& settings, PlatformServices& platform)
    : _settings(settings), _platform(platform) {
    // Each controller is one line here:
    //   _controllers.provide<SomeController>([this] { return std::make_unique<SomeController>(...);
    //   });
}

TarvikApp::~TarvikApp() = default;

}  // namespace tarvik
