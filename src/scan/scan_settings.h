#pragma once

#include <QList>

#include <chrono>

namespace tarvik {

// How a DeviceScanner sweeps; fixed when it is made. The program always uses these defaults.
struct ScanSettings {
    QList<int> ports{80, 443, 22, 445, 52520};  // probed on every address, in this order
    std::chrono::milliseconds probeTimeout{500};
    int sweepConcurrency = 64;                     // probes in flight at once
    std::chrono::milliseconds minimumSweep{4000};  // the sweep never ends sooner
    int nameConcurrency = 16;                      // reverse lookups in flight at once
};

}  // namespace tarvik
