#include "probe/host_lookup.h"

#include "net/errors.h"
#include "probe/lookup_pool.h"

#include <netdb.h>

#include <cstring>
#include <functional>
#include <variant>

namespace tarvik {

namespace {

// The first address getaddrinfo gives, or its error code.
using Lookup = std::variant<SocketAddress, int>;

Lookup addressInfo(const QByteArray& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (result != 0) {
        return result;
    }
    Lookup answer = EAI_NONAME;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if ((entry->ai_family == AF_INET || entry->ai_family == AF_INET6) &&
            entry->ai_addrlen <= sizeof(sockaddr_storage)) {
            SocketAddress address;
            std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
            address.length = entry->ai_addrlen;
            answer = address;
            break;
        }
    }
    ::freeaddrinfo(found);
    return answer;
}

QString unbracketed(const QString& host) {
    if (host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']')) {
        return host.mid(1, host.size() - 2);
    }
    return host;
}

}  // namespace

QCoro::Task<SocketAddress> resolveHost(QString host, int port, std::chrono::milliseconds timeout) {
    const QString name = unbracketed(host.trimmed());
    if (const std::optional<SocketAddress> literal = socketAddressOf(name)) {
        co_return literal->withPort(port);
    }
    const QString what = QStringLiteral("Host lookup of '%1'").arg(name);
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    std::function<Lookup()> work = [encoded = name.toUtf8()] { return addressInfo(encoded); };
    const std::optional<Lookup> lookup = co_await lookUpWithin<Lookup>(std::move(work), timeout);
    if (!lookup) {
        throw SocketError::fromGaiCode(what, EAI_AGAIN);
    }
    if (const int* code = std::get_if<int>(&*lookup)) {
        throw SocketError::fromGaiCode(what, *code);
    }
    co_return std::get<SocketAddress>(*lookup).withPort(port);
}

}  // namespace tarvik
