#pragma once

#include "platform/connectivity.h"

#include <QString>

#include <functional>

namespace tarvik {

// "ethernet", "wifi", "cellular" or "unknown", tested in that order.
QString networkTypeWord(ConnectivityKinds kinds);
// The network type word of the kinds answered by `lookup`; a failing lookup reaches the caller.
QString currentNetworkType(const std::function<ConnectivityKinds()>& lookup);
QString currentNetworkType(const Connectivity& connectivity);

}  // namespace tarvik
