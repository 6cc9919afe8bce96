#include "core/network_type.h"

namespace tarvik {

QString networkTypeWord(ConnectivityKinds kinds) {
    if (kinds.testFlag(ConnectivityKind::ethernet)) {
        return QStringLiteral("ethernet");
    }
    if (kinds.testFlag(ConnectivityKind::wifi)) {
        return QStringLiteral("wifi");
    }
    if (kinds.testFlag(ConnectivityKind::mobile)) {
        return QStringLiteral("cellular");
    }
    return QStringLiteral("unknown");
}

QString currentNetworkType(const std::function<ConnectivityKinds()>& lookup) {
    return networkTypeWord(lookup());
}

QString currentNetworkType(const Connectivity& connectivity) {
    return networkTypeWord(connectivity.activeKinds());
}

}  // namespace tarvik
