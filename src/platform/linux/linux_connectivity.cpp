#include "platform/linux/linux_connectivity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>

namespace tarvik {

namespace {

constexpr int kArphrdEther = 1;  // from <linux/if_arp.h>

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(4096);
}

bool isWwan(const QString& dir) {
    const QList<QByteArray> lines = readSmallFile(dir + QStringLiteral("/uevent")).split('\n');
    return lines.contains(QByteArrayLiteral("DEVTYPE=wwan"));
}

}  // namespace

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
    // Interface names never hold a slash; refuse one rather than leave the sysfs tree.
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String("..")) {
        return std::nullopt;
    }
    const QString dir = sysRoot + QStringLiteral("/class/net/") + name;
    if (QFileInfo::exists(dir + QStringLiteral("/wireless")) ||
        QFileInfo::exists(dir + QStringLiteral("/phy80211"))) {
        return ConnectivityKind::wifi;
    }
    if (isWwan(dir)) {
        return ConnectivityKind::mobile;
    }
    const bool hasDevice = QFileInfo::exists(dir + QStringLiteral("/device"));
    const bool etherType =
        readSmallFile(dir + QStringLiteral("/type")).trimmed().toInt() == kArphrdEther;
    if (hasDevice && etherType) {
        return ConnectivityKind::ethernet;
    }
    return std::nullopt;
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
