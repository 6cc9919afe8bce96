#pragma once

#include "scan/neighbour_table.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <netinet/in.h>

#include <array>

#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

// What asking about one address showed.
enum class NudgeOutcome {
    sent,    // the ARP request left, or the kernel resolves the address before the datagram does
    denied,  // the operating system would not let it leave this device (EACCES, EPERM)
    unavailable,  // no datagram could be sent (no socket, no route, a full table): ask otherwise
    busy,         // the datagrams already waiting for their answers fill the send buffers: later
};

// How ResolutionNudge asks who lives at an address.
enum class NudgeMethod {
    undecided,    // nothing sent yet
    arpRequests,  // ARP who-has on a packet socket (CAP_NET_RAW); the replies are read here
    datagrams,    // an empty UDP datagram; the kernel asks and the neighbour table tells
};

// Finds who lives on the link. With CAP_NET_RAW it sends the ARP requests itself (a packet
// socket on the interface that routes to the first address) and reads the replies from the same
// socket: the kernel keeps unsolicited replies out of its neighbour table (arp_accept 0), so the
// replies themselves say who answered, with their hardware addresses (withAnswers()).
// Without the privilege (or on a link without ARP) it makes the kernel resolve addresses: one empty
// UDP datagram to the discard port of an address makes the kernel ask for its hardware address
// (ARP) and queue the datagram until it has one. Whoever answers then shows in the neighbour table,
// so a device that ignores every port is still found. Each waiting datagram holds room in its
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
    // `table` with the ARP replies heard so far in place of its entries for the same addresses
    // (each REACHABLE, just confirmed); `table` itself when datagrams are used.
    QList<NeighbourEntry> withAnswers(QList<NeighbourEntry> table);

private:
    // The packet socket on the interface that routes to `target`, or false (then datagrams).
    bool _openArp(const in_addr& target);
    NudgeOutcome _sendArp(const in_addr& target);
    void _readReplies();
    NudgeOutcome _sendDatagram(const sockaddr_in& address);
    // A new socket, or none (`_broken` then tells why no more will open).
    bool _open();

    NudgeMethod _method = NudgeMethod::undecided;
    int _arpFd = -1;
    int _interfaceIndex = 0;
    std::array<unsigned char, 6> _ownHardware{};
    in_addr _ownAddress{};
    QSet<quint32> _asked;              // the addresses asked, in network order
    QHash<QString, QString> _replies;  // hardware address by IPv4 text
    std::vector<int> _fds;
    std::size_t _current = 0;
    bool _broken = false;
};

// How many entries this network namespace's IPv4 neighbour table may hold before the kernel
// drops new ones (net.ipv4.neigh.default.gc_thresh3); none when it cannot be read.
std::optional<int> neighbourTableLimit();

}  // namespace tarvik
