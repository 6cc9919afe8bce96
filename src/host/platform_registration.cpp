#include "host/platform_registration.h"

#include "platform/linux/linux_connectivity.h"
#include "platform/linux/qsettings_preferences.h"
#include "platform/linux/qt_clipboard.h"
#include "platform/platform_services.h"

namespace tarvik {

void registerLinuxPlatformServices(PlatformServices& platform, const QString& preferencesFile) {
    platform.registerConnectivity(std::make_unique<LinuxConnectivity>());
    // mDNS (Avahi) and keep-awake (D-Bus) are registered here, in this order, once implemented:
    // mDNS after connectivity, keep-awake after preferences.
    platform.registerPreferences(std::make_unique<QSettingsPreferences>(preferencesFile));
    platform.registerClipboard(std::make_unique<QtClipboard>());
}

}  // namespace tarvik
