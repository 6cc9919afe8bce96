#pragma once

#include "scan/lan_device.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace tarvik {

enum class ScanPhase { sweeping, resolving, done, failed };

enum class ScanFailure { noLanAddress = 0, permissionDenied = 1 };

// One complete snapshot of a scan: the merged, ranked device list of that moment, never a delta.
struct ScanProgress {
    ScanPhase phase = ScanPhase::sweeping;
    int probed = 0;
    int total = 0;
    QList<LanDevice> devices;  // empty whenever there is a failure
    bool partiallyBlocked = false;
    std::optional<ScanFailure> failure;  // only with ScanPhase::failed
    std::optional<QString> scannedSubnet;
    // Hardware addresses were found but the registry of their makers could not be read.
    bool makersUnavailable = false;
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::ScanProgress)
