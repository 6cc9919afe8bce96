#pragma once

#include "probe/probe_copy.h"
#include "scan/lan_device.h"
#include "scan/scan_progress.h"

#include <QList>
#include <QString>
#include <QTime>

#include <chrono>
#include <optional>

namespace tarvik {

// The sentences that explain a scan's outcome, shared by the devices screen and tarvik-cli.
QString scanFailureTitle(ScanFailure failure);
QString scanFailureBody(ScanFailure failure);
QString partialBlockTitle();
QString partialBlockBody();

// The devices screen's other sentences.
QString namesLimitedTitle();
QString namesLimitedBody();
QString nothingElseTitle();
QString nothingElseBody();

// What a scan is doing: working out the network (no snapshot yet), looking up names, or how
// many probes of the sweep are done.
QString scanProgressLabel(const std::optional<ScanProgress>& progress);
// "mDNS name" and the like; empty for a device without a name source.
QString nameSourceLabel(DeviceNameSource source);
// What answered at a device: this device, its open ports, a Tarvik announcement, or a refusal.
QString devicePortsLine(const LanDevice& device);
// The hardware address with its maker, or "Private address" for a randomised one; none when
// the neighbour table had no entry.
std::optional<QString> hardwareLine(const LanDevice& device);
// "IPv6 fe80::1, 2001:db8::5" for a device's other IPv6 addresses; none without any.
std::optional<QString> ipv6Line(const LanDevice& device);
QString makersUnavailableTitle();
QString makersUnavailableBody();
// "12 devices on 10.0.0.0/24 · 10.4 s · 16:05"; with devices known on other networks,
// "12 devices on 10.0.0.0/24 · 1 elsewhere · 10.4 s · 16:05".
QString scanSummaryLine(int devices, const std::optional<QString>& subnet,
                        std::chrono::milliseconds duration, const QTime& finishedAt,
                        int elsewhere = 0);
// The summary of a scan's newest snapshot: only devices on the scanned subnet are counted.
QString scanSummaryLine(const ScanProgress& progress, std::chrono::milliseconds duration,
                        const QTime& finishedAt);
// Above the devices known on other networks than the one scanned.
QString elsewhereHeading(const std::optional<QString>& scannedSubnet);
// What a scan can and cannot see, for the scanned subnet once it is known.
QString scanMethodNote(const std::optional<QString>& scannedSubnet, const QList<int>& ports);

}  // namespace tarvik
