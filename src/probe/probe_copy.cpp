#include "probe/probe_copy.h"

namespace tarvik {

QString localAccessBlockedBody() {
    return QStringLiteral(
        "The operating system refused these connections, so nothing on the local network could "
        "be checked. A firewall rule on this computer, a VPN that takes over the local routes, "
        "and a network that keeps its clients on separate segments all look exactly like this. "
        "Nothing was measured, so this is not a result about your network.");
}

}  // namespace tarvik
