#include "scan/lan_device.h"

#include "scan/hardware_makers.h"

namespace tarvik {

QString deviceNameSourceName(DeviceNameSource source) {
    switch (source) {
        case DeviceNameSource::thisDevice:
            return QStringLiteral("thisDevice");
        case DeviceNameSource::tarvik:
            return QStringLiteral("tarvik");
        case DeviceNameSource::mdns:
            return QStringLiteral("mdns");
        case DeviceNameSource::reverseDns:
            return QStringLiteral("reverseDns");
        case DeviceNameSource::none:
            break;
    }
    return QStringLiteral("none");
}

bool LanDevice::hasPrivateAddress() const {
    return hardwareAddress && isLocallyAdministered(*hardwareAddress);
}

QString LanDevice::toString() const {
    return QStringLiteral("LanDevice(%1, %2, %3)")
        .arg(ip, name.value_or(QStringLiteral("Unidentified device")),
             deviceNameSourceName(nameSource));
}

}  // namespace tarvik
