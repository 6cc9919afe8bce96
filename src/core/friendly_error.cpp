#include "core/friendly_error.h"

#include "core/failure_wording.h"

namespace tarvik {

namespace {

const QString kStoppedResponding = QStringLiteral(
    "The other device stopped responding. It may have left the network, gone to sleep, or had "
    "Tarvik closed. Try again once it is back.");
const QString kNothingAnswered = QStringLiteral(
    "Nothing answered at that address. Check the other device is still on its Start Server "
    "screen, and that both devices are on the same Wi-Fi.");
const QString kNotReachable = QStringLiteral(
    "That address is not reachable from this network. The two devices are probably on different "
    "networks \u2014 check they are on the same Wi-Fi, and that it is not a guest network (those "
    "usually block device-to-device traffic).");
const QString kNameLookup = QStringLiteral(
    "That name could not be looked up. Try the other device\u2019s IP address instead of its "
    "name.");
const QString kDropped = QStringLiteral(
    "The connection dropped part-way through. This usually means Wi-Fi wobbled or the other "
    "device closed Tarvik. Run the test again.");
const QString kBlocked = QStringLiteral(
    "This device blocked the connection. Check Tarvik is allowed to use the local network in your "
    "system settings, then try again.");
const QString kSecureConnection = QStringLiteral(
    "The secure connection could not be established. Try again, and check the date and time on "
    "this device are correct.");
const QString kGeneric = QStringLiteral(
    "The connection failed. Check both devices are on the same Wi-Fi and that Tarvik is still "
    "running on the other one, then try again.");

}  // namespace

const FailureSentences& lanFailureSentences() {
    static const FailureSentences sentences{
        kNothingAnswered, kStoppedResponding, kNotReachable,     kNameLookup,
        kDropped,         kBlocked,           kSecureConnection, kGeneric};
    return sentences;
}

QString friendlyErrorMessage(const std::exception& error) {
    return wordFailure(error, lanFailureSentences());
}

QString friendlyErrorMessage(const std::exception_ptr& error) {
    return wordFailure(error, lanFailureSentences());
}

QString friendlyErrorMessage(const QString& detail) {
    return wordFailureText(detail, lanFailureSentences()).value_or(detail);
}

}  // namespace tarvik
