#include "scan/scan_network.h"

#include <algorithm>

namespace tarvik {

namespace {

struct HeldAddress {
    const InterfaceRecord* interface = nullptr;
    QString address;
    std::optional<int> prefixLength;
};

std::optional<HeldAddress> holderOf(const QString& address,
                                    const std::vector<InterfaceRecord>& interfaces) {
    for (const InterfaceRecord& record : interfaces) {
        const qsizetype index = record.addresses.indexOf(address);
        if (index >= 0) {
            return HeldAddress{&record, address,
                               index < record.prefixLengths.size()
                                   ? std::optional(record.prefixLengths.at(index))
                                   : std::nullopt};
        }
    }
    return std::nullopt;
}

// The subnet scanned for an address on the LAN: its own network when one scan can take it.
std::optional<ScanSubnet> subnetToScan(const HeldAddress& held) {
    const int prefix = held.prefixLength.value_or(0);
    const bool ownNetwork = prefix >= ScanSubnet::kWidestPrefix && prefix <= 30;
    return ScanSubnet::around(held.address, ownNetwork ? prefix : 24);
}

QString networkList(const QList<ScanNetwork>& networks) {
    QStringList labels;
    for (const ScanNetwork& network : networks) {
        labels << network.label();
    }
    return labels.join(QStringLiteral(", "));
}

}  // namespace

QString ScanNetwork::label() const {
    return subnet.text() + QStringLiteral(" on ") + interfaceName;
}

QList<ScanNetwork> scanNetworksOf(const std::vector<InterfaceRecord>& interfaces) {
    QList<ScanNetwork> networks;
    for (const QString& address : lanIpv4Candidates(interfaces)) {
        const std::optional<HeldAddress> held = holderOf(address, interfaces);
        if (!held) {
            continue;
        }
        const std::optional<ScanSubnet> subnet = subnetToScan(*held);
        const bool known =
            std::any_of(networks.cbegin(), networks.cend(),
                        [&](const ScanNetwork& network) { return network.subnet == *subnet; });
        if (subnet && !known) {
            networks << ScanNetwork{held->interface->name, address, *subnet};
        }
    }
    return networks;
}

QList<ScanNetwork> systemScanNetworks() {
    return scanNetworksOf(systemInterfaces());
}

SubnetChoice chooseSubnet(const ScanSubnet& wanted,
                          const std::vector<InterfaceRecord>& interfaces) {
    const QStringList lan = lanIpv4Candidates(interfaces);
    for (const QString& address : lan) {
        if (!wanted.contains(address)) {
            continue;
        }
        const std::optional<HeldAddress> held = holderOf(address, interfaces);
        const std::optional<ScanSubnet> link =
            held && held->prefixLength ? ScanSubnet::around(address, *held->prefixLength)
                                       : std::nullopt;
        if (link && !link->covers(wanted)) {
            return {std::nullopt,
                    wanted.text() + QStringLiteral(" is wider than the network of ") +
                        held->interface->name + QStringLiteral(" (") + link->text() +
                        QStringLiteral("): the addresses outside it are not on this link.")};
        }
        return {ScanNetwork{held ? held->interface->name : QString(), address, wanted}, {}};
    }
    for (const InterfaceRecord& record : interfaces) {
        for (const QString& address : record.addresses) {
            if (wanted.contains(address)) {
                return {std::nullopt,
                        wanted.text() + QStringLiteral(" is the network of ") + record.name +
                            QStringLiteral(", which is not a local network Tarvik scans: a VPN, "
                                           "a tunnel, a virtual machine's or container's "
                                           "network, or a link without carrier.")};
            }
        }
    }
    const QList<ScanNetwork> networks = scanNetworksOf(interfaces);
    return {std::nullopt, QStringLiteral("This machine has no address on ") + wanted.text() +
                              (networks.isEmpty() ? QStringLiteral(", and no local network at all.")
                                                  : QStringLiteral("; its local networks: ") +
                                                        networkList(networks) + u'.')};
}

}  // namespace tarvik
