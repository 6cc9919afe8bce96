#pragma once

#include "platform/connectivity.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvik {

// Connectivity from the interfaces that are up and have an address, classified through sysfs
// (SysfsNet): a "wireless" (or "phy80211") entry means Wi-Fi, a "wwan" device type means mobile,
// and an Ethernet-type device backed by hardware (a "device" link) means Ethernet; a bridge or
// bond counts as what its members are. A link without carrier, loopback and virtual links count
// as nothing: an unplugged port that keeps a static address is not Ethernet.
class LinuxConnectivity : public Connectivity {
public:
    using InterfaceLister = std::function<QStringList()>;

    // `sysRoot` is "/sys" on a real machine; tests point it at a fixture tree.
    explicit LinuxConnectivity(QString sysRoot = QStringLiteral("/sys"),
                               InterfaceLister activeInterfaces = upInterfacesWithAddress);

    ConnectivityKinds activeKinds() const override;

    static std::optional<ConnectivityKind> kindOf(const QString& sysRoot, const QString& name);
    static QStringList upInterfacesWithAddress();

private:
    QString _sysRoot;
    InterfaceLister _activeInterfaces;
};

}  // namespace tarvik
