#pragma once

#include <QList>

#include <chrono>

namespace tarvik {

// How a DeviceScanner sweeps; fixed when it is made. The program always uses these defaults.
struct ScanSettings {
    QList<int> ports{80, 443, 22, 445, 52520};  // probed on every address, in this order
    std::chrono::milliseconds probeTimeout{500};
    int sweepConcurrency = 64;  // probes in flight at once
    int nameConcurrency = 16;   // reverse lookups in flight at once

    // Finding who lives on the link first (see ScanOperations::nudge). An address has
    // `resolveWait` to answer address resolution: the kernel asks again after 1 s, so this
    // covers two requests. The neighbour table is read every `resolvePoll`, and at most
    // `resolveBurst` datagrams go out between two reads.
    std::chrono::milliseconds resolveWait{1500};
    std::chrono::milliseconds resolvePoll{25};
    int resolveBurst = 64;
    // Addresses still being resolved at once, at most; also at most half of what the kernel's
    // neighbour table has room for, which keeps a /22 from pushing real neighbours out.
    int resolveInFlight = 512;
    // How long the kernel keeps an address that never answered as an unresolved entry (three
    // requests a second apart).
    std::chrono::milliseconds unresolvedLifetime{3000};
};

}  // namespace tarvik
