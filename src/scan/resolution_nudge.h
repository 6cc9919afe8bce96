#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

// What sending one datagram to an address showed.
enum class NudgeOutcome {
    sent,         // handed to the kernel, which resolves the address (ARP) before it leaves
    denied,       // the operating system would not let it leave this device (EACCES, EPERM)
    unavailable,  // no datagram could be sent (no socket, no route, a full table): ask otherwise
    busy,         // the datagrams already waiting for their answers fill the send buffers: later
};

// Makes the kernel resolve addresses on the link without any privilege: one empty UDP datagram
// to the discard port of an address makes the kernel ask for its hardware address (ARP) and
// queue the datagram until it has one. Whoever answers then shows in the neighbour table, so a
// device that ignores every port is still found. Each waiting datagram holds room in its
// socket's send buffer until the kernel has an answer or gives up (about 270 fit in the usual
// 208 KiB), so a few sockets are opened as the first ones fill; not thread-safe (one scan's
// thread).
class ResolutionNudge {
public:
    ResolutionNudge();
    ~ResolutionNudge();
    ResolutionNudge(const ResolutionNudge&) = delete;
    ResolutionNudge& operator=(const ResolutionNudge&) = delete;

    // One datagram to the IPv4 literal `ip`; `unavailable` for anything else.
    NudgeOutcome send(const QString& ip);

private:
    // A new socket, or none (`_broken` then tells why no more will open).
    bool _open();

    std::vector<int> _fds;
    std::size_t _current = 0;
    bool _broken = false;
};

// How many entries this network namespace's IPv4 neighbour table may hold before the kernel
// drops new ones (net.ipv4.neigh.default.gc_thresh3); none when it cannot be read.
std::optional<int> neighbourTableLimit();

}  // namespace tarvik
