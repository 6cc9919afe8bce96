#include "platform/platform_services.h"

#include "net/errors.h"
#include "platform/clipboard.h"
#include "platform/connectivity.h"
#include "platform/desktop_notifications.h"
#include "platform/keep_awake.h"
#include "platform/mdns.h"
#include "platform/preferences_store.h"

namespace tarvik {

namespace {

template <class T>
T& registered(const std::unique_ptr<T>& service, const char* name) {
    if (!service) {
        throw StateError(QStringLiteral("PlatformServices: no %1 service registered").arg(name));
    }
    return *service;
}

}  // namespace

PlatformServices::PlatformServices() = default;
PlatformServices::~PlatformServices() = default;

void PlatformServices::registerConnectivity(std::unique_ptr<Connectivity> service) {
    _connectivity = std::move(service);
}
void PlatformServices::registerMdns(std::unique_ptr<Mdns> service) {
    _mdns = std::move(service);
}
void PlatformServices::registerPreferences(std::unique_ptr<PreferencesStore> service) {
    _preferences = std::move(service);
}
void PlatformServices::registerKeepAwake(std::unique_ptr<KeepAwake> service) {
    _keepAwake = std::move(service);
}

void PlatformServices::registerClipboard(std::unique_ptr<Clipboard> service) {
    _clipboard = std::move(service);
}
void PlatformServices::registerDesktopNotifications(std::unique_ptr<DesktopNotifications> service) {
    _desktopNotifications = std::move(service);
}

Connectivity& PlatformServices::connectivity() const {
    return registered(_connectivity, "connectivity");
}
Mdns& PlatformServices::mdns() const {
    return registered(_mdns, "mDNS");
}
PreferencesStore& PlatformServices::preferences() const {
    return registered(_preferences, "preferences");
}
KeepAwake& PlatformServices::keepAwake() const {
    return registered(_keepAwake, "keep-awake");
}
Clipboard& PlatformServices::clipboard() const {
    return registered(_clipboard, "clipboard");
}
DesktopNotifications& PlatformServices::desktopNotifications() const {
    return registered(_desktopNotifications, "desktop notifications");
}

}  // namespace tarvik
