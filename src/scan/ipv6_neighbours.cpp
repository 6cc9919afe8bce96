#include "scan/ipv6_neighbours.h"

#include "scan/scan_log.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tarvik {

namespace {

int interfaceHolding(const QString& ipv4) {
    const QHostAddress wanted(ipv4);
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip() == wanted) {
                return iface.index();
            }
        }
    }
    return 0;
}

}  // namespace

Ipv6Neighbours::~Ipv6Neighbours() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

bool Ipv6Neighbours::greet(const QString& localIpv4) {
    _interfaceIndex = interfaceHolding(localIpv4);
    if (_interfaceIndex == 0) {
        return false;
    }
    _fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (_fd < 0) {
        // EACCES where ping_group_range leaves this group out: the table alone must do.
        const int error = errno;
        qCDebug(scanLog) << "Ipv6Neighbours: no ICMPv6 datagram socket:" << std::strerror(error);
        return false;
    }
    const unsigned int index = static_cast<unsigned int>(_interfaceIndex);
    const int noLoop = 0;  // this machine's own answer says nothing
    ::setsockopt(_fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
    ::setsockopt(_fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &noLoop, sizeof noLoop);
    sockaddr_in6 allNodes{};
    allNodes.sin6_family = AF_INET6;
    allNodes.sin6_scope_id = index;
    ::inet_pton(AF_INET6, "ff02::1", &allNodes.sin6_addr);
    icmp6_hdr request{};
    request.icmp6_type = ICMP6_ECHO_REQUEST;  // the kernel sets the identifier and checksum
    request.icmp6_seq = htons(1);
    const ssize_t sent = ::sendto(_fd, &request, sizeof request, 0,
                                  reinterpret_cast<const sockaddr*>(&allNodes), sizeof allNodes);
    if (sent < 0) {
        const int error = errno;
        qCDebug(scanLog) << "Ipv6Neighbours: echo not sent:" << std::strerror(error);
        return false;
    }
    return true;
}

void Ipv6Neighbours::_drainReplies() {
    if (_fd < 0) {
        return;
    }
    std::array<unsigned char, 1500> buffer{};
    for (;;) {
        sockaddr_in6 from{};
        socklen_t length = sizeof from;
        const ssize_t received = ::recvfrom(_fd, buffer.data(), buffer.size(), 0,
                                            reinterpret_cast<sockaddr*>(&from), &length);
        if (received < 0) {
            return;
        }
        if (received < 1 || buffer[0] != ICMP6_ECHO_REPLY) {
            continue;
        }
        std::array<char, INET6_ADDRSTRLEN> text{};
        ::inet_ntop(AF_INET6, &from.sin6_addr, text.data(), text.size());
        _answered.insert(QString::fromLatin1(text.data()));
    }
}

QList<NeighbourEntry> Ipv6Neighbours::read() {
    if (_interfaceIndex == 0) {
        return {};
    }
    _drainReplies();
    QList<NeighbourEntry> entries = readIpv6NeighbourTable(_interfaceIndex);
    QSet<QString> listed;
    for (const NeighbourEntry& entry : entries) {
        listed.insert(entry.ip);
    }
    for (const QString& address : _answered) {
        if (!listed.contains(address)) {
            entries.append({address, std::nullopt, NeighbourState::reachable, std::nullopt});
        }
    }
    return entries;
}

}  // namespace tarvik
