#pragma once

#include "client/discovered_server.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvik {

// Where a device's name came from; the order is the precedence of the sources.
enum class DeviceNameSource { thisDevice = 0, tarvik = 1, mdns = 2, reverseDns = 3, none = 4 };

// "thisDevice", "tarvik", "mdns", "reverseDns", "none".
QString deviceNameSourceName(DeviceNameSource source);

// How a device showed itself to the scan.
enum class DevicePresence {
    answered,           // a probe connected or was refused (or it is this device)
    addressResolution,  // it answered address resolution (ARP) but ignored every probe
    announced,          // only LAN discovery or mDNS knows it
    ipv6Only,           // it answered on IPv6 only (all-nodes echo, IPv6 neighbour table)
};

// One device of a scan: its address, the name chosen for it and what answered there.
struct LanDevice {
    QString ip;
    std::optional<QString> name;
    DeviceNameSource nameSource = DeviceNameSource::none;
    QList<int> openPorts;  // no duplicates, ascending
    bool isSelf = false;
    std::optional<DiscoveredServer> server;
    // From the kernel's neighbour table ("aa:bb:cc:dd:ee:ff"); absent when it had no entry.
    std::optional<QString> hardwareAddress;
    // The owner of the address's block in the IEEE registry; absent when unknown or private.
    std::optional<QString> maker;
    DevicePresence presence = DevicePresence::answered;
    // Some of its ports have not been tried yet (mid-sweep).
    bool portsPending = false;
    // Known (a Tarvik server, an mDNS name) at an IPv4 address off the subnet scanned: listed
    // apart, never counted among the subnet's devices.
    bool outsideScannedSubnet = false;
    // Its other IPv6 addresses on the link (same hardware address), global ones first.
    QStringList ipv6Addresses;

    // A locally administered (randomised) hardware address: it names no maker.
    bool hasPrivateAddress() const;

    // "LanDevice(192.168.1.5, Printer, mdns)"; "Unidentified device" when it has no name.
    QString toString() const;
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::LanDevice)
