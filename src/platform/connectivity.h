#pragma once

#include <QFlags>

namespace tarvik {

// The kinds of link the machine is connected through right now.
enum class ConnectivityKind {
    Ethernet = 0x1,
    Wifi = 0x2,
    Mobile = 0x4,
};
Q_DECLARE_FLAGS(ConnectivityKinds, ConnectivityKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(ConnectivityKinds)

// Platform service: which kinds of link are active. May throw when the platform cannot tell.
class Connectivity {
public:
    virtual ~Connectivity() = default;
    virtual ConnectivityKinds activeKinds() const = 0;
};

}  // namespace tarvik
