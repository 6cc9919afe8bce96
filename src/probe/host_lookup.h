#pragma once

#include "probe/socket_address.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace tarvik {

// The address to connect to for `host` (a name, an IPv4 or IPv6 literal, with or without
// brackets) and `port`: a literal at once, a name by getaddrinfo on the lookup pool, its first
// answer. Throws a SocketError of kind nameLookup carrying the resolver's code (EAI_NONAME,
// EAI_AGAIN, ...) when the lookup fails, and with EAI_AGAIN when no answer came within `timeout`.
QCoro::Task<SocketAddress> resolveHost(QString host, int port, std::chrono::milliseconds timeout);

}  // namespace tarvik
