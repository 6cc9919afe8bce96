#include "scan/neighbour_table.h"

#include "scan/scan_log.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace tarvik {

namespace {

// Closes the descriptor when it goes out of scope.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

NeighbourState stateOf(quint16 nud) {
    if (nud & NUD_REACHABLE) {
        return NeighbourState::reachable;
    }
    if (nud & NUD_STALE) {
        return NeighbourState::stale;
    }
    if (nud & (NUD_DELAY | NUD_PROBE)) {
        return NeighbourState::checking;
    }
    if (nud & (NUD_INCOMPLETE | NUD_FAILED)) {
        return NeighbourState::unresolved;
    }
    return NeighbourState::other;
}

// An entry of `family` (AF_INET or AF_INET6) on `interfaceIndex` (0: any interface).
std::optional<NeighbourEntry> parseNeighbour(const nlmsghdr* header, int family,
                                             int interfaceIndex) {
    const auto* message = static_cast<const ndmsg*>(NLMSG_DATA(header));
    if (message->ndm_family != family ||
        (interfaceIndex != 0 && message->ndm_ifindex != interfaceIndex)) {
        return std::nullopt;
    }
    const int addressSize = family == AF_INET6 ? 16 : 4;
    NeighbourEntry entry;
    entry.state = stateOf(message->ndm_state);
    int length =
        static_cast<int>(header->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(ndmsg)));
    // RTA_NEXT and RTA_OK come from the kernel's headers and take a mutable attribute pointer.
    auto* attribute = reinterpret_cast<rtattr*>(
        reinterpret_cast<char*>(const_cast<ndmsg*>(message)) + NLMSG_ALIGN(sizeof(ndmsg)));
    for (; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const auto* data = static_cast<const unsigned char*>(RTA_DATA(attribute));
        const int size = static_cast<int>(RTA_PAYLOAD(attribute));
        if (attribute->rta_type == NDA_DST && size == addressSize) {
            std::array<char, INET6_ADDRSTRLEN> text{};
            ::inet_ntop(family, data, text.data(), text.size());
            entry.ip = QString::fromLatin1(text.data());
        } else if (attribute->rta_type == NDA_LLADDR) {
            entry.hardwareAddress = formatHardwareAddress(data, size);
        } else if (attribute->rta_type == NDA_CACHEINFO &&
                   size >= static_cast<int>(sizeof(nda_cacheinfo))) {
            nda_cacheinfo info{};
            std::memcpy(&info, data, sizeof info);
            // The kernel counts in clock ticks (USER_HZ).
            const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
            if (ticksPerSecond > 0) {
                entry.confirmedAgo =
                    std::chrono::milliseconds(qint64(info.ndm_confirmed) * 1000 / ticksPerSecond);
            }
        }
    }
    if (entry.ip.isEmpty()) {
        return std::nullopt;
    }
    return entry;
}

bool sendDumpRequest(int fd, int family) {
    struct {
        nlmsghdr header;
        ndmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.ndm_family = static_cast<unsigned char>(family);
    return ::send(fd, &request, request.header.nlmsg_len, 0) ==
           static_cast<ssize_t>(request.header.nlmsg_len);
}

// The kernel's neighbour entries of one address family, by a netlink dump.
QList<NeighbourEntry> dumpNeighbours(int family, int interfaceIndex) {
    FdCloser socket{::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
    if (socket.fd < 0 || !sendDumpRequest(socket.fd, family)) {
        qCDebug(scanLog) << "DeviceScanner: neighbour table unreadable:" << std::strerror(errno);
        return {};
    }
    QList<NeighbourEntry> entries;
    std::array<char, 32768> buffer{};
    for (;;) {
        const ssize_t received = ::recv(socket.fd, buffer.data(), buffer.size(), 0);
        if (received <= 0) {
            return entries;
        }
        auto length = static_cast<unsigned int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                return entries;
            }
            if (header->nlmsg_type != RTM_NEWNEIGH) {
                continue;
            }
            if (auto entry = parseNeighbour(header, family, interfaceIndex)) {
                entries << *entry;
            }
        }
    }
}

}  // namespace

std::optional<QString> formatHardwareAddress(const unsigned char* bytes, int length) {
    if (length <= 0) {
        return std::nullopt;
    }
    QStringList parts;
    bool allZero = true;
    for (int i = 0; i < length; ++i) {
        allZero = allZero && bytes[i] == 0;
        parts << QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    }
    if (allZero) {
        return std::nullopt;
    }
    return parts.join(u':');
}

bool answeredDuringSweep(const NeighbourEntry& entry, std::chrono::milliseconds sinceSweepStart,
                         bool reachableAtStart) {
    switch (entry.state) {
        case NeighbourState::reachable:
            return true;
        case NeighbourState::stale:
        case NeighbourState::checking:
            return reachableAtStart ||
                   (entry.confirmedAgo && *entry.confirmedAgo <= sinceSweepStart);
        case NeighbourState::unresolved:
        case NeighbourState::other:
            break;
    }
    return false;
}

QList<NeighbourEntry> readNeighbourTable() {
    return dumpNeighbours(AF_INET, 0);
}

QList<NeighbourEntry> readIpv6NeighbourTable(int interfaceIndex) {
    return dumpNeighbours(AF_INET6, interfaceIndex);
}

}  // namespace tarvik
