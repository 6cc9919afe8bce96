#pragma once

#include <QString>

#include <optional>

namespace tarvik {

// "192.168.1.0/24" for a private address (its first three parts as written); none otherwise.
std::optional<QString> networkIdentityForIpv4(const std::optional<QString>& address);
// The identity of this machine's best LAN address, or none when it has none.
std::optional<QString> currentNetworkIdentity();

}  // namespace tarvik
