// A `server-timing` header value from the speed-test service: parseCfL4 never fails, and what it
// reads are non-negative, finite figures.
#include "fuzz_support.h"

#include "internet/cloudflare_endpoints.h"

#include <cmath>

using namespace tarvik;

namespace {

bool usable(const std::optional<double>& ms) {
    return !ms || (std::isfinite(*ms) && *ms >= 0);
}

bool usable(const std::optional<qint64>& count) {
    return !count || *count >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString header = fuzz::textOf(data, size);
    const std::optional<CfL4Info> info = parseCfL4(header);
    if (info && !(usable(info->minRtt) && usable(info->rtt) && usable(info->sent) &&
                  usable(info->lost) && usable(info->retrans))) {
        fuzz::fail("a cfL4 figure that is negative or not finite");
    }
    // The pieces, on the same text: quoting must balance whatever the input.
    const QStringList pieces = cfl4::_splitOutsideQuotes(header, u',');
    if (pieces.join(u',') != header) {
        fuzz::fail("splitting outside quotes lost or added text");
    }
    (void)cfl4::_unquote(header);
    (void)cfl4::_parseDesc(header);
    return 0;
}
