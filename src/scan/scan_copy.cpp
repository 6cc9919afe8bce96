#include "scan/scan_copy.h"

#include <QStringList>

#include <algorithm>

namespace tarvik {

namespace {

QString joinedPorts(const QList<int>& ports) {
    QStringList texts;
    for (const int port : ports) {
        texts << QString::number(port);
    }
    return texts.join(QStringLiteral(", "));
}

}  // namespace

QString scanFailureTitle(ScanFailure failure) {
    switch (failure) {
        case ScanFailure::noLanAddress:
            return QStringLiteral("No local network to scan");
        case ScanFailure::permissionDenied:
            break;
    }
    return QStringLiteral("Local network access was blocked");
}

QString scanFailureBody(ScanFailure failure) {
    switch (failure) {
        case ScanFailure::noLanAddress:
            return QStringLiteral(
                "This device doesn't have an address on a Wi-Fi or Ethernet network right now. "
                "A cellular-only connection, or a VPN that carries all traffic, gives Tarvik no "
                "local network to look at. Connect to Wi-Fi or plug in an Ethernet cable and scan "
                "again.");
        case ScanFailure::permissionDenied:
            break;
    }
    return localAccessBlockedBody();
}

QString partialBlockTitle() {
    return QStringLiteral("Some checks were blocked");
}

QString partialBlockBody() {
    return QStringLiteral(
        "The operating system refused some connections to the local network, so this list may "
        "be missing devices. It is not a complete picture of the network.");
}

QString namesLimitedTitle() {
    return QStringLiteral("Device names are limited");
}

QString namesLimitedBody() {
    return QStringLiteral(
        "Tarvik could not start an mDNS browse on this device, so the names devices publish "
        "about themselves are unavailable. A VPN, a firewall, or no running avahi-daemon all "
        "look like this. The addresses below are still real; many of "
        "them will simply have no name.");
}

QString nothingElseTitle() {
    return QStringLiteral("Nothing else answered");
}

QString nothingElseBody() {
    return QStringLiteral(
        "No other address on this network answered on the ports Tarvik checks, and nothing "
        "announced itself over mDNS. That does not mean the network is empty: devices that "
        "ignore unknown connections are invisible to this kind of scan, and some networks keep "
        "clients on separate segments so they cannot see each other at all.");
}

QString scanProgressLabel(const std::optional<ScanProgress>& progress) {
    if (!progress) {
        return QStringLiteral("Working out which network this device is on...");
    }
    if (progress->phase == ScanPhase::resolving) {
        return QStringLiteral("Looking up names for the devices that answered...");
    }
    if (!progress->scannedSubnet) {
        return QStringLiteral("Checking the local network...");
    }
    return QStringLiteral("Checking %1 - %2 of %3 probes")
        .arg(*progress->scannedSubnet)
        .arg(progress->probed)
        .arg(progress->total);
}

QString nameSourceLabel(DeviceNameSource source) {
    switch (source) {
        case DeviceNameSource::thisDevice:
            return QStringLiteral("this device");
        case DeviceNameSource::tarvik:
            return QStringLiteral("Tarvik device name");
        case DeviceNameSource::mdns:
            return QStringLiteral("mDNS name");
        case DeviceNameSource::reverseDns:
            return QStringLiteral("reverse DNS");
        case DeviceNameSource::none:
            break;
    }
    return {};
}

QString devicePortsLine(const LanDevice& device) {
    if (device.isSelf) {
        return QStringLiteral("This device, running Tarvik");
    }
    if (!device.openPorts.isEmpty()) {
        return (device.openPorts.size() == 1 ? QStringLiteral("Answered on port ")
                                             : QStringLiteral("Answered on ports ")) +
               joinedPorts(device.openPorts);
    }
    if (device.server) {
        return QStringLiteral("Announced Tarvik over mDNS");
    }
    if (device.portsPending) {
        return device.presence == DevicePresence::answered
                   ? QStringLiteral("Answered a connection attempt; checking its other ports")
                   : QStringLiteral("Present on the network; checking its ports");
    }
    switch (device.presence) {
        case DevicePresence::addressResolution:
            return QStringLiteral("Present on the network; ignored every checked port");
        case DevicePresence::announced:
            return QStringLiteral("Announced itself over mDNS; answered no checked port");
        case DevicePresence::ipv6Only:
            return QStringLiteral("Present on the network over IPv6 only; ports not checked");
        case DevicePresence::answered:
            break;
    }
    return QStringLiteral("Answered a connection attempt; no checked port was open");
}

std::optional<QString> hardwareLine(const LanDevice& device) {
    if (!device.hardwareAddress) {
        return std::nullopt;
    }
    if (device.hasPrivateAddress()) {
        return *device.hardwareAddress + QStringLiteral(" - Private address");
    }
    return device.maker ? *device.hardwareAddress + QStringLiteral(" - ") + *device.maker
                        : *device.hardwareAddress;
}

std::optional<QString> ipv6Line(const LanDevice& device) {
    if (device.ipv6Addresses.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("IPv6 ") + device.ipv6Addresses.join(QStringLiteral(", "));
}

QString makersUnavailableTitle() {
    return QStringLiteral("Makers are unavailable");
}

QString makersUnavailableBody() {
    return QStringLiteral(
        "The IEEE registry of hardware-address blocks (Debian's ieee-data package) is not "
        "installed or could not be read, so no device's maker can be named. The addresses are "
        "unaffected; install "
        "the package and scan again to see makers.");
}

QString scanSummaryLine(int devices, const std::optional<QString>& subnet,
                        std::chrono::milliseconds duration, const QTime& finishedAt,
                        int elsewhere) {
    QString line = QString::number(devices) +
                   (devices == 1 ? QStringLiteral(" device") : QStringLiteral(" devices"));
    if (subnet) {
        line += QStringLiteral(" on ") + *subnet;
    }
    if (elsewhere > 0) {
        line +=
            QStringLiteral(" \u00b7 ") + QString::number(elsewhere) + QStringLiteral(" elsewhere");
    }
    return line + QStringLiteral(" \u00b7 ") +
           QString::number(double(duration.count()) / 1000.0, 'f', 1) + QStringLiteral(" s") +
           QStringLiteral(" \u00b7 ") + finishedAt.toString(QStringLiteral("HH:mm"));
}

QString scanMethodNote(const std::optional<QString>& scannedSubnet, const QList<int>& ports) {
    const QString checks = scannedSubnet ? QStringLiteral("Tarvik checked ") + *scannedSubnet + u':'
                                         : QStringLiteral("Tarvik checks the local network:");
    return QStringLiteral(
               "This is a snapshot from the moment you asked, not continuous monitoring \u2014 "
               "Tarvik is not watching your network between scans.\n\n") +
           checks +
           QStringLiteral(" it asks every address for its hardware address (ARP), tries ports ") +
           joinedPorts(ports) +
           QStringLiteral(
               " on those that answer, reads this computer's neighbour (ARP) table, and asks mDNS "
               "and reverse DNS for names. A device that answers none of those, not even address "
               "resolution, will not appear.\n\nThe hardware address comes from the neighbour "
               "table, so only devices on this network segment have one. The maker is the owner "
               "of that address's block in the IEEE registry, matched exactly and never guessed. "
               "Phones and laptops that randomise their address show a private address, which "
               "names no maker.");
}

QString scanSummaryLine(const ScanProgress& progress, std::chrono::milliseconds duration,
                        const QTime& finishedAt) {
    const auto elsewhere =
        std::count_if(progress.devices.cbegin(), progress.devices.cend(),
                      [](const LanDevice& device) { return device.outsideScannedSubnet; });
    return scanSummaryLine(int(progress.devices.size() - elsewhere), progress.scannedSubnet,
                           duration, finishedAt, int(elsewhere));
}

QString elsewhereHeading(const std::optional<QString>& scannedSubnet) {
    return QStringLiteral("Elsewhere: known to Tarvik's discovery or mDNS, but not on ") +
           scannedSubnet.value_or(QStringLiteral("the network scanned")) +
           QStringLiteral(", so not counted");
}

}  // namespace tarvik
