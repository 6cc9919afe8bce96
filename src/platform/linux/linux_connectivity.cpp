#include "platform/linux/linux_connectivity.h"

#include "platform/sysfs_net.h"

#include <QNetworkInterface>

namespace tarvik {

LinuxConnectivity::LinuxConnectivity(QString sysRoot, InterfaceLister activeInterfaces)
    : _sysRoot(std::move(sysRoot)), _activeInterfaces(std::move(activeInterfaces)) {}

ConnectivityKinds LinuxConnectivity::activeKinds() const {
    ConnectivityKinds kinds;
    for (const QString& name : _activeInterfaces()) {
        if (const auto kind = kindOf(_sysRoot, name)) {
            kinds |= *kind;
        }
    }
    return kinds;
}

std::optional<ConnectivityKind> LinuxConnectivity::kindOf(const QString& sysRoot,
                                                          const QString& name) {
    return SysfsNet(sysRoot).connectivityKind(name);
}

QStringList LinuxConnectivity::upInterfacesWithAddress() {
    QStringList names;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsUp) && !iface.addressEntries().isEmpty()) {
            names.append(iface.name());
        }
    }
    return names;
}

}  // namespace tarvik
