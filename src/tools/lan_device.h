#pragma once

#include "client/discovered_server.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace tarvik {

// Where a device's name came from; the order is the precedence of the sources.
enum class DeviceNameSource { thisDevice = 0, tarvik = 1, mdns = 2, reverseDns = 3, none = 4 };

// "thisDevice", "tarvik", "mdns", "reverseDns", "none".
QString deviceNameSourceName(DeviceNameSource source);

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

    // "LanDevice(192.168.1.5, Printer, mdns)"; "Unidentified device" when it has no name.
    QString toString() const;
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::LanDevice)
