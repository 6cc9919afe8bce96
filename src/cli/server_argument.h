#pragma once

#include "client/discovered_server.h"

#include <QString>

#include <optional>

namespace tarvik {

// What `tarvik-cli test SERVER` was given: a server by address, or the name of one announced on
// the LAN.
struct ServerArgument {
    std::optional<DiscoveredServer> address;
    QString name;  // when no address
};

// Takes SERVER as people paste it: http://HOST[:PORT][/], an IP literal, HOST:PORT or
// [IPV6][:PORT] (port 52520 when none is given) is an address; anything else is a name to look
// up. Throws UsageError, with one sentence, for another scheme or a malformed address.
ServerArgument parseServerArgument(const QString& text);

}  // namespace tarvik
