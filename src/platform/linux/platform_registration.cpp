#include "platform/linux/platform_registration.h"

#include "platform/linux/avahi_mdns.h"
#include "platform/linux/dbus_desktop_notifications.h"
#include "platform/linux/dbus_keep_awake.h"
#include "platform/linux/linux_connectivity.h"
#include "platform/linux/qsettings_preferences.h"
#include "platform/linux/qt_clipboard.h"
#include "platform/platform_services.h"

namespace tarvik {

void registerLinuxPlatformServices(PlatformServices& platform, const QString& preferencesFile) {
    platform.registerConnectivity(std::make_unique<LinuxConnectivity>());
    platform.registerMdns(std::make_unique<AvahiMdns>());
    platform.registerPreferences(std::make_unique<QSettingsPreferences>(preferencesFile));
    platform.registerKeepAwake(std::make_unique<DBusKeepAwake>());
    platform.registerClipboard(std::make_unique<QtClipboard>());
    platform.registerDesktopNotifications(std::make_unique<DBusDesktopNotifications>());
}

}  // namespace tarvik
