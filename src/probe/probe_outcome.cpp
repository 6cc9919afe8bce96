#include "probe/probe_outcome.h"

#include "net/errors.h"

#include <QString>

namespace tarvik {

ProbeOutcome classifyProbeError(const std::exception& error) {
    const QString text = QString::fromUtf8(error.what()).toLower();
    for (const char* words : {"permission denied", "operation not permitted", "eacces", "eperm"}) {
        if (text.contains(QLatin1String(words))) {
            return ProbeOutcome::permissionDenied;
        }
    }
    if (text.contains(QLatin1String("connection refused"))) {
        return ProbeOutcome::refused;
    }
    if (const auto* socketError = dynamic_cast<const SocketError*>(&error)) {
        const std::optional<int> code = socketError->osErrno();
        if (code && (*code == 61 || *code == 111 || *code == 1225 || *code == 10061)) {
            return ProbeOutcome::refused;
        }
    }
    return ProbeOutcome::unreachable;
}

}  // namespace tarvik
