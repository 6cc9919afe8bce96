#pragma once

#include <memory>

namespace tarvik {

class Clipboard;
class Connectivity;
class DesktopNotifications;
class KeepAwake;
class Mdns;
class PreferencesStore;

// What the app needs from the operating system, filled in by the host at start-up.
// Asking for a service that was never registered is a state error.
class PlatformServices {
public:
    PlatformServices();
    ~PlatformServices();
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    void registerConnectivity(std::unique_ptr<Connectivity> service);
    void registerMdns(std::unique_ptr<Mdns> service);
    void registerPreferences(std::unique_ptr<PreferencesStore> service);
    void registerKeepAwake(std::unique_ptr<KeepAwake> service);
    void registerClipboard(std::unique_ptr<Clipboard> service);
    void registerDesktopNotifications(std::unique_ptr<DesktopNotifications> service);

    Connectivity& connectivity() const;
    Mdns& mdns() const;
    PreferencesStore& preferences() const;
    KeepAwake& keepAwake() const;
    Clipboard& clipboard() const;
    DesktopNotifications& desktopNotifications() const;

private:
    std::unique_ptr<Connectivity> _connectivity;
    std::unique_ptr<Mdns> _mdns;
    std::unique_ptr<PreferencesStore> _preferences;
    std::unique_ptr<KeepAwake> _keepAwake;
    std::unique_ptr<Clipboard> _clipboard;
    std::unique_ptr<DesktopNotifications> _desktopNotifications;
};

}  // namespace tarvik
