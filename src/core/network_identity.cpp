#include "core/network_identity.h"

#include "core/lan_addresses.h"

namespace tarvik {

std::optional<QString> networkIdentityForIpv4(const std::optional<QString>& address) {
    if (!address || !isPrivateV4(*address)) {
        return std::nullopt;
    }
    const QStringList parts = address->split(u'.');
    return parts.mid(0, 3).join(u'.') + QStringLiteral(".0/24");
}

std::optional<QString> currentNetworkIdentity() {
    const QStringList candidates = detectLanIpv4Candidates();
    if (candidates.isEmpty()) {
        return std::nullopt;
    }
    return networkIdentityForIpv4(candidates.first());
}

}  // namespace tarvik
