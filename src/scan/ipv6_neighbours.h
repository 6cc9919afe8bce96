#pragma once

#include "scan/neighbour_table.h"

#include <QList>
#include <QSet>
#include <QString>

namespace tarvik {

// The IPv6 neighbours on the link of one of this machine's IPv4 addresses. An echo request to
// all nodes on the link (ff02::1) makes every IPv6 node answer, and to answer each must first
// find this machine's hardware address, which enters it into the neighbour table. The echo goes
// through the ICMPv6 datagram socket, which needs no privilege where net.ipv4.ping_group_range
// admits the process's group; elsewhere the table is read as it stands. Owns one socket; not
// thread-safe (one scan's thread).
class Ipv6Neighbours {
public:
    Ipv6Neighbours() = default;
    ~Ipv6Neighbours();
    Ipv6Neighbours(const Ipv6Neighbours&) = delete;
    Ipv6Neighbours& operator=(const Ipv6Neighbours&) = delete;

    // Finds the interface that holds `localIpv4` and sends the echo there. False when no
    // interface holds it (nothing will be read) or the echo could not be sent (the table still
    // will be).
    bool greet(const QString& localIpv4);
    // The IPv6 neighbours of that interface now: the table's entries, and any address that
    // answered the echo without an entry (no hardware address).
    QList<NeighbourEntry> read();

private:
    void _drainReplies();

    int _interfaceIndex = 0;
    int _fd = -1;
    QSet<QString> _answered;
};

}  // namespace tarvik
