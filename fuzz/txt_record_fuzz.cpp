// An mDNS TXT record from the network: any bytes decode to members fit to show, and a server
// announcing what was read announces a record that reads back the same.
#include "fuzz_support.h"

#include "protocol/measurement.h"
#include "protocol/peer_text.h"
#include "protocol/service_announcement.h"

using namespace tarvik;

namespace {

bool fitToShow(const std::optional<QString>& text) {
    if (!text) {
        return true;
    }
    if (text->size() > kMaxIdentityFieldLength) {
        return false;
    }
    for (const QChar c : *text) {
        if (isControlCharacter(c.unicode())) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ServiceAnnouncement read = ServiceAnnouncement::decode(fuzz::bytesOf(data, size));
    if (!fitToShow(read.name) || !fitToShow(read.model) || !fitToShow(read.version)) {
        fuzz::fail("a TXT member unfit to show");
    }
    const QString name = read.name.value_or(QString());
    const QString model = read.model.value_or(QString());
    const ServiceAnnouncement again =
        ServiceAnnouncement::decode(ServiceAnnouncement::encode(name, model));
    if (again.name != name || again.model != model || again.version != QString(kProtocolVersion)) {
        fuzz::fail("an announcement does not read back as announced");
    }
    return 0;
}
