// An /api/info answer as the client reads it: any input either throws or gives an identity fit
// to show (short, no control characters), and that identity, served again, reads back the same.
#include "fuzz_support.h"

#include "protocol/measurement.h"
#include "protocol/peer_text.h"

#include <stdexcept>

using namespace tarvik;

namespace {

bool fitToShow(const QString& text) {
    if (text.size() > kMaxIdentityFieldLength) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isControlCharacter(c.unicode())) {
            return false;
        }
        // A cut never leaves half a surrogate pair.
        if (c.isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate())) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ServerIdentity identity;
    try {
        identity = parseServerInfo(fuzz::bytesOf(data, size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (!fitToShow(identity.name) || !fitToShow(identity.model) ||
        !fitToShow(identity.networkType)) {
        fuzz::fail("an identity field unfit to show");
    }
    const ServerIdentity again = parseServerInfo(serverInfoJson(identity, false));
    if (again.name != identity.name || again.model != identity.model ||
        again.networkType != identity.networkType) {
        fuzz::fail("an identity does not survive being served again");
    }
    return 0;
}
