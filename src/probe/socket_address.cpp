#include "probe/socket_address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <cstring>

namespace tarvik {

SocketAddress SocketAddress::withPort(int port) const {
    SocketAddress copy = *this;
    if (family() == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&copy.storage)->sin_port = htons(quint16(port));
    } else if (family() == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&copy.storage)->sin6_port = htons(quint16(port));
    }
    return copy;
}

QString SocketAddress::ipText() const {
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* address =
        family() == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr);
    if (::inet_ntop(family(), address, text.data(), text.size()) == nullptr) {
        return {};
    }
    return QString::fromLatin1(text.data());
}

bool SocketAddress::isSameHost(const sockaddr_storage& other) const {
    if (other.ss_family != storage.ss_family) {
        return false;
    }
    if (family() == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(&other)->sin_addr.s_addr;
    }
    const auto* ours = reinterpret_cast<const sockaddr_in6*>(&storage);
    const auto* theirs = reinterpret_cast<const sockaddr_in6*>(&other);
    return std::memcmp(&ours->sin6_addr, &theirs->sin6_addr, sizeof ours->sin6_addr) == 0;
}

namespace {

// The interface of a zone ("eth0", or its index "2"); none when this machine has no such one.
std::optional<quint32> zoneIndex(const QString& zone) {
    bool isNumber = false;
    const uint number = zone.toUInt(&isNumber);
    if (isNumber) {
        return number;
    }
    const uint index = ::if_nametoindex(zone.toLatin1().constData());
    return index == 0 ? std::nullopt : std::optional<quint32>(index);
}

}  // namespace

std::optional<SocketAddress> socketAddressOf(const QString& ip) {
    // fe80::1%eth0: a link-local address is only whole with the interface it is reached on.
    if (const qsizetype percent = ip.indexOf(u'%'); percent > 0) {
        std::optional<SocketAddress> address = socketAddressOf(ip.left(percent));
        const std::optional<quint32> zone = zoneIndex(ip.mid(percent + 1));
        if (!address || address->family() != AF_INET6 || !zone) {
            return std::nullopt;
        }
        reinterpret_cast<sockaddr_in6*>(&address->storage)->sin6_scope_id = *zone;
        return address;
    }
    const QByteArray text = ip.toLatin1();
    SocketAddress address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    if (::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        address.length = sizeof(sockaddr_in);
        return address;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        address.length = sizeof(sockaddr_in6);
        return address;
    }
    return std::nullopt;
}

}  // namespace tarvik
