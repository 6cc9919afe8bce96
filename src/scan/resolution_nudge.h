#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace tarvik {

// What sending one datagram to an address showed.
enum class NudgeOutcome {
    sent,         // handed to the kernel, which resolves the address (ARP) before it leaves
    denied,       // the operating system would not let it leave this device (EACCES, EPERM)
    unavailable,  // no datagram could be sent (no socket, no route, a full table): ask otherwise
};

// Makes the kernel resolve addresses on the link without any privilege: one empty UDP datagram
// to the discard port of an address makes the kernel ask for its hardware address (ARP) and
// queue the datagram until it has one. Whoever answers then shows in the neighbour table, so a
// device that ignores every port is still found. Owns one socket, opened on first use; not
// thread-safe (one scan's thread).
class ResolutionNudge {
public:
    ResolutionNudge();
    ~ResolutionNudge();
    ResolutionNudge(const ResolutionNudge&) = delete;
    ResolutionNudge& operator=(const ResolutionNudge&) = delete;

    // One datagram to the IPv4 literal `ip`; `unavailable` for anything else.
    NudgeOutcome send(const QString& ip);

private:
    int _fd = -1;
    bool _opened = false;
};

// How many entries this network namespace's IPv4 neighbour table may hold before the kernel
// drops new ones (net.ipv4.neigh.default.gc_thresh3); none when it cannot be read.
std::optional<int> neighbourTableLimit();

}  // namespace tarvik
