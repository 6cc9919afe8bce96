#pragma once

#include <QFlags>

namespace tarvik {

// The kinds of link the machine is connected through right now.
enum class ConnectivityKind {
    ethernet = 0x1,
    wifi = 0x2,
    mobile = 0x4,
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
