#pragma once

#include <QString>

#include <sys/socket.h>

#include <optional>

namespace tarvik {

// An IPv4 or IPv6 socket address as the socket calls take it.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&storage); }
    // The same address with `port` set.
    SocketAddress withPort(int port) const;
    // "127.0.0.1", "::1".
    QString ipText() const;
    // Whether `other` is the same host address, whatever its port.
    bool isSameHost(const sockaddr_storage& other) const;
};

// The address an IPv4 or IPv6 literal names (no brackets, no name lookup); none otherwise. An
// IPv6 literal may carry its zone, "fe80::1%eth0" or "fe80::1%2", when that interface exists.
std::optional<SocketAddress> socketAddressOf(const QString& ip);

}  // namespace tarvik
