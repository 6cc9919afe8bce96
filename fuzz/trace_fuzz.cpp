// The service's trace body: any text parses without failing, and a value read is one trimmed
// line that the body really holds.
#include "fuzz_support.h"

#include "internet/cloudflare_trace.h"

using namespace tarvik;

namespace {

bool fromBody(const std::optional<QString>& value, const QString& body) {
    if (!value) {
        return true;
    }
    return !value->isEmpty() && !value->contains(u'\n') && *value == value->trimmed() &&
           body.contains(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString body = fuzz::textOf(data, size);
    const std::optional<CloudflareTrace> trace = parseCloudflareTrace(body);
    if (trace && !(fromBody(trace->ip, body) && fromBody(trace->colo, body))) {
        fuzz::fail("a trace value that is not a trimmed line of the body");
    }
    if (trace) {
        (void)trace->toString();
    }
    return 0;
}
