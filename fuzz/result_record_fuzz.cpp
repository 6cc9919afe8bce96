// A body posted to /api/result: whatever the parser accepts is a record the history may store,
// and that record, written back as the client would post it, reads back the same.
#include "fuzz_support.h"

#include "protocol/measurement.h"
#include "protocol/peer_text.h"

#include <cmath>

using namespace tarvik;

namespace {

bool fitToStore(const TestResultRecord& r) {
    if (r.deviceName.isEmpty() || r.deviceName.size() > kMaxDeviceNameLength) {
        return false;
    }
    for (const QChar c : r.deviceName) {
        if (isControlCharacter(c.unicode())) {
            return false;
        }
    }
    for (const double v : {r.dlMbps, r.ulMbps, r.pingMs, r.jitterMs}) {
        if (!(v >= 0 && v <= kMaxMeasurement)) {  // NaN fails both
            return false;
        }
    }
    return r.clientKind == u"app" || r.clientKind == u"browser";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed = parseTestResult(fuzz::bytesOf(data, size), QStringLiteral("192.0.2.1"));
    const auto* record = std::get_if<TestResultRecord>(&parsed);
    if (!record) {
        if (std::get<ResultRefusal>(parsed).error.isEmpty()) {
            fuzz::fail("a refusal without a reason");
        }
        return 0;
    }
    if (!fitToStore(*record)) {
        fuzz::fail("an accepted record that breaks the stored record's rules");
    }
    const auto again = parseTestResult(testResultJson(*record), record->peerIp);
    const auto* echoed = std::get_if<TestResultRecord>(&again);
    if (!echoed || echoed->deviceName != record->deviceName || echoed->dlMbps != record->dlMbps ||
        echoed->ulMbps != record->ulMbps || echoed->pingMs != record->pingMs ||
        echoed->jitterMs != record->jitterMs || echoed->clientKind != record->clientKind) {
        fuzz::fail("an accepted record does not survive being posted again");
    }
    return 0;
}
