#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvik {

// The kernel's view of a neighbour's reachability (NUD state), reduced to what the scanner uses.
enum class NeighbourState {
    reachable,   // confirmed recently
    stale,       // once confirmed; not checked since
    checking,    // DELAY or PROBE: being confirmed again
    unresolved,  // INCOMPLETE or FAILED: never answered
    other,       // PERMANENT, NOARP and the rest: says nothing about the device
};

// One entry of the neighbour table: IPv4 (ARP) or IPv6 (neighbour discovery).
struct NeighbourEntry {
    QString ip;
    std::optional<QString> hardwareAddress;  // "aa:bb:cc:dd:ee:ff"
    NeighbourState state = NeighbourState::other;
    // How long ago the entry was last confirmed, if the kernel says.
    std::optional<std::chrono::milliseconds> confirmedAgo;
};

// The IPv4 neighbour table of this network namespace (netlink RTM_GETNEIGH). Empty when it
// cannot be read.
QList<NeighbourEntry> readNeighbourTable();
// The IPv6 neighbour table's entries on one interface (by its index).
QList<NeighbourEntry> readIpv6NeighbourTable(int interfaceIndex);

// Whether the entry shows that the device answered ARP: REACHABLE now, or confirmed within
// `sinceSweepStart` (during this sweep), or REACHABLE when the sweep began
// (`reachableAtStart`) and not given up on since. The last case matters because a sweep's
// dropped probes never confirm an entry: one that was REACHABLE at the start may turn STALE
// midway and be older than the sweep at the end. A STALE entry from before the sweep alone does
// not count.
bool answeredDuringSweep(const NeighbourEntry& entry, std::chrono::milliseconds sinceSweepStart,
                         bool reachableAtStart = false);

// Lower-case colon-separated hex ("00:1a:2b:3c:4d:5e"); absent for no bytes or all zeros.
std::optional<QString> formatHardwareAddress(const unsigned char* bytes, int length);

}  // namespace tarvik
