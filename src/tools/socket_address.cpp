#include "tools/socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>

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

std::optional<SocketAddress> socketAddressOf(const QString& ip) {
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
