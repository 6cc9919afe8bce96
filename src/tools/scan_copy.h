#pragma once

#include "tools/lan_device.h"
#include "tools/scan_progress.h"

#include <QList>
#include <QString>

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
// What a scan can and cannot see, for the scanned subnet once it is known.
QString scanMethodNote(const std::optional<QString>& scannedSubnet, const QList<int>& ports);

}  // namespace tarvik
