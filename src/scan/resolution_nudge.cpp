#include "scan/resolution_nudge.h"

#include "scan/scan_log.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if_arp.h>
#include <netinet/if_ether.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvik {

namespace {

// The discard service: a device that listens there ignores what it gets, and one that does
// not answers at most with an ICMP error this socket never reads.
constexpr quint16 kDiscardPort = 9;
// Enough for a /22 waiting at once with the usual send buffer.
constexpr std::size_t kMostSockets = 8;
// Room for the replies of a /22 between two reads.
constexpr int kReplyRoom = 1 << 20;

// This machine's address toward `target`: what the routing table would send from.
std::optional<in_addr> sourceToward(const in_addr& target) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kDiscardPort);
    to.sin_addr = target;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const bool known = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&from), &length) == 0;
    ::close(fd);
    return known ? std::optional(from.sin_addr) : std::nullopt;
}

// The Ethernet-like interface holding `address` (ARP needs a six-byte hardware address).
std::optional<QNetworkInterface> arpInterfaceHolding(const in_addr& address) {
    const QHostAddress wanted(ntohl(address.s_addr));
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const bool arpCapable = (iface.type() == QNetworkInterface::Ethernet ||
                                 iface.type() == QNetworkInterface::Wifi) &&
                                !iface.flags().testFlag(QNetworkInterface::IsLoopBack);
        if (!arpCapable) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip() == wanted) {
                return iface;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::array<unsigned char, 6>> hardwareBytes(const QString& text) {
    const QStringList parts = text.split(u':');
    if (parts.size() != 6) {
        return std::nullopt;
    }
    std::array<unsigned char, 6> bytes{};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        bytes[i] = static_cast<unsigned char>(parts.at(i).toUInt(&ok, 16));
        if (!ok) {
            return std::nullopt;
        }
    }
    return bytes;
}

}  // namespace

ResolutionNudge::ResolutionNudge() = default;

ResolutionNudge::~ResolutionNudge() {
    if (_arpFd >= 0) {
        ::close(_arpFd);
    }
    for (const int fd : _fds) {
        ::close(fd);
    }
}

bool ResolutionNudge::_openArp(const in_addr& target) {
    const std::optional<in_addr> source = sourceToward(target);
    const std::optional<QNetworkInterface> iface =
        source ? arpInterfaceHolding(*source) : std::nullopt;
    const auto hardware = iface ? hardwareBytes(iface->hardwareAddress()) : std::nullopt;
    if (!hardware) {
        qCDebug(scanLog) << "ResolutionNudge: no ARP link toward the subnet: datagrams";
        return false;
    }
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ARP));
    if (fd < 0) {
        // EPERM without CAP_NET_RAW: the kernel resolves the addresses instead.
        qCDebug(scanLog) << "ResolutionNudge: no ARP socket:" << std::strerror(errno)
                         << "- datagrams";
        return false;
    }
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = iface->index();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0) {
        qCDebug(scanLog) << "ResolutionNudge: ARP socket not bound:" << std::strerror(errno)
                         << "- datagrams";
        ::close(fd);
        return false;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReplyRoom, sizeof kReplyRoom);
    _arpFd = fd;
    _interfaceIndex = iface->index();
    _ownHardware = *hardware;
    _ownAddress = *source;
    qCDebug(scanLog).noquote() << "ResolutionNudge: ARP requests on" << iface->name();
    return true;
}

NudgeOutcome ResolutionNudge::_sendArp(const in_addr& target) {
    ether_arp request{};
    request.arp_hrd = htons(ARPHRD_ETHER);
    request.arp_pro = htons(ETHERTYPE_IP);
    request.arp_hln = ETH_ALEN;
    request.arp_pln = sizeof(in_addr);
    request.arp_op = htons(ARPOP_REQUEST);
    std::memcpy(request.arp_sha, _ownHardware.data(), ETH_ALEN);
    std::memcpy(request.arp_spa, &_ownAddress, sizeof(in_addr));
    std::memcpy(request.arp_tpa, &target, sizeof(in_addr));
    sockaddr_ll broadcast{};
    broadcast.sll_family = AF_PACKET;
    broadcast.sll_protocol = htons(ETH_P_ARP);
    broadcast.sll_ifindex = _interfaceIndex;
    broadcast.sll_halen = ETH_ALEN;
    std::memset(broadcast.sll_addr, 0xff, ETH_ALEN);
    _readReplies();  // room in the receive buffer before more answers come
    const ssize_t sent = ::sendto(_arpFd, &request, sizeof request, MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast);
    if (sent >= 0) {
        _asked.insert(target.s_addr);
        return NudgeOutcome::sent;
    }
    if (errno == EACCES || errno == EPERM) {
        return NudgeOutcome::denied;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
        return NudgeOutcome::busy;
    }
    return NudgeOutcome::unavailable;
}

void ResolutionNudge::_readReplies() {
    if (_arpFd < 0) {
        return;
    }
    ether_arp reply{};
    sockaddr_ll from{};
    for (;;) {
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(_arpFd, &reply, sizeof reply, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) {
            return;  // EAGAIN: all read
        }
        // Only answers to this scan's questions, addressed to this machine.
        in_addr sender{};
        std::memcpy(&sender, reply.arp_spa, sizeof sender);
        const bool answer = got >= static_cast<ssize_t>(sizeof reply) &&
                            from.sll_pkttype != PACKET_OUTGOING &&
                            ntohs(reply.arp_op) == ARPOP_REPLY &&
                            ntohs(reply.arp_pro) == ETHERTYPE_IP && reply.arp_hln == ETH_ALEN &&
                            std::memcmp(reply.arp_tpa, &_ownAddress, sizeof(in_addr)) == 0 &&
                            _asked.contains(sender.s_addr);
        if (!answer) {
            continue;
        }
        const std::optional<QString> hardware = formatHardwareAddress(reply.arp_sha, ETH_ALEN);
        if (hardware) {
            _replies.insert(QHostAddress(ntohl(sender.s_addr)).toString(), *hardware);
        }
    }
}

QList<NeighbourEntry> ResolutionNudge::withAnswers(QList<NeighbourEntry> table) {
    _readReplies();
    if (_replies.isEmpty()) {
        return table;
    }
    table.removeIf([this](const NeighbourEntry& entry) { return _replies.contains(entry.ip); });
    for (auto it = _replies.cbegin(); it != _replies.cend(); ++it) {
        table.append(
            {it.key(), it.value(), NeighbourState::reachable, std::chrono::milliseconds(0)});
    }
    return table;
}

bool ResolutionNudge::_open() {
    if (_broken || _fds.size() >= kMostSockets) {
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qCDebug(scanLog) << "ResolutionNudge: no datagram socket:" << std::strerror(errno);
        _broken = _fds.empty();
        return false;
    }
    // More room where the system allows it (capped at net.core.wmem_max without a privilege).
    const int room = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    _fds.push_back(fd);
    _current = _fds.size() - 1;
    return true;
}

NudgeOutcome ResolutionNudge::send(const QString& ip) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kDiscardPort);
    if (::inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) != 1) {
        return NudgeOutcome::unavailable;
    }
    if (_method == NudgeMethod::undecided) {
        _method = _openArp(address.sin_addr) ? NudgeMethod::arpRequests : NudgeMethod::datagrams;
    }
    if (_method == NudgeMethod::arpRequests) {
        return _sendArp(address.sin_addr);
    }
    return _sendDatagram(address);
}

NudgeOutcome ResolutionNudge::_sendDatagram(const sockaddr_in& address) {
    if (_fds.empty() && !_open()) {
        return NudgeOutcome::unavailable;
    }
    // Every socket in turn from the one that last had room, then a new one.
    for (std::size_t tried = 0; tried <= _fds.size(); ++tried) {
        if (tried == _fds.size() && !_open()) {
            break;
        }
        const int fd = _fds.at(_current);
        const ssize_t sent = ::sendto(fd, nullptr, 0, MSG_DONTWAIT,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent >= 0) {
            return NudgeOutcome::sent;
        }
        if (errno == EACCES || errno == EPERM) {
            return NudgeOutcome::denied;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
            return NudgeOutcome::unavailable;
        }
        _current = (_current + 1) % _fds.size();
    }
    return NudgeOutcome::busy;
}

std::optional<int> neighbourTableLimit() {
    QFile file(QStringLiteral("/proc/sys/net/ipv4/neigh/default/gc_thresh3"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const int limit = file.readAll().trimmed().toInt(&ok);
    return ok && limit > 0 ? std::optional(limit) : std::nullopt;
}

}  // namespace tarvik
