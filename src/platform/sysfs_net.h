#pragma once

#include "platform/connectivity.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvik {

// What Linux says about a network interface under /sys/class/net. The only reader of that tree:
// the LAN address rule and the connectivity check both ask here.
class SysfsNet {
public:
    // `sysRoot` is "/sys" on a real machine; tests point it at a fixture tree.
    explicit SysfsNet(QString sysRoot = QStringLiteral("/sys"));

    // True when a device of its own backs the interface (a NIC, a Wi-Fi card, a VM's virtio
    // card), or when it is a bridge, bond or VLAN with such an interface below it: a NAS's br0
    // over eth0 is its LAN. Veths, tunnels and container bridges are backed by nothing.
    bool backedByDevice(const QString& name) const;
    // False only when the kernel says the link is down: carrier 0, or, where carrier cannot be
    // read (an interface that is administratively down), operstate down, lowerlayerdown or
    // notpresent. An interface the tree does not describe is not known to be down.
    bool hasCarrier(const QString& name) const;
    // The kind of link a connected interface gives: a Wi-Fi card, a mobile-data modem or an
    // Ethernet device, found through a bridge or bond to its members. None for a link without
    // carrier, loopback, tunnels and everything virtual.
    std::optional<ConnectivityKind> connectivityKind(const QString& name) const;
    // The interfaces directly below a bridge, bond or VLAN (brif/, bonding/slaves, lower_*).
    QStringList lowerLinks(const QString& name) const;

private:
    // The interface's folder, or empty for a name that could leave the tree.
    QString _dir(const QString& name) const;
    bool _backedByDevice(const QString& name, int depth) const;
    std::optional<ConnectivityKind> _ownKind(const QString& dir) const;
    std::optional<ConnectivityKind> _connectivityKind(const QString& name, int depth) const;

    QString _sysRoot;
};

}  // namespace tarvik
