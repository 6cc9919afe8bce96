#pragma once

#include "core/lan_addresses.h"
#include "scan/scan_subnet.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace tarvik {

// One local network a scan can cover: the interface, this machine's address there and the
// subnet swept.
struct ScanNetwork {
    QString interfaceName;
    QString address;
    ScanSubnet subnet;

    // "192.168.77.0/24 on wlan0".
    QString label() const;
    bool operator==(const ScanNetwork&) const = default;
};

// The networks a scan may cover, one per subnet, in the order the LAN address rule ranks
// their addresses (lanIpv4Candidates): the first is the one scanned unless the user picks
// another. Each is the interface's own network when it is a /22 to a /30, and otherwise (a
// wider network, or a prefix not known) the /24 around the address.
QList<ScanNetwork> scanNetworksOf(const std::vector<InterfaceRecord>& interfaces);
// scanNetworksOf() of this machine.
QList<ScanNetwork> systemScanNetworks();

// What a subnet the user names comes to: the network to scan, or why it cannot be scanned.
struct SubnetChoice {
    std::optional<ScanNetwork> network;
    QString problem;  // a sentence, when there is no network
};

// `wanted` must hold an address of one of this machine's LAN interfaces and lie within that
// interface's network; it may be narrower.
SubnetChoice chooseSubnet(const ScanSubnet& wanted, const std::vector<InterfaceRecord>& interfaces);

}  // namespace tarvik
