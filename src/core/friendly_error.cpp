#include "core/friendly_error.h"

#include "core/failure_wording.h"

namespace tarvik {

namespace {

// The server may be the app's Start Server screen or `tarvik-cli serve` on a wired box: the
// advice names both, and the network rather than Wi-Fi.
const QString kStoppedResponding = QStringLiteral(
    "The other device stopped responding. It may have left the network, gone to sleep, or had "
    "its Tarvik server stopped. Try again once it is back.");
const QString kNothingAnswered = QStringLiteral(
    "Nothing answered at that address. Check that the Tarvik server is still running on the "
    "other device (its Start Server screen open, or tarvik-cli serve) and that both devices are "
    "on the same network.");
const QString kNotReachable = QStringLiteral(
    "That address is not reachable from this network. The two devices are probably on different "
    "networks \u2014 check they are on the same one, and on Wi-Fi that it is not a guest network "
    "(those usually block device-to-device traffic).");
const QString kNameLookup = QStringLiteral(
    "That name could not be looked up. Try the other device\u2019s IP address instead of its "
    "name.");
const QString kDropped = QStringLiteral(
    "The connection dropped part-way through. This usually means the link wobbled (Wi-Fi often "
    "does) or the Tarvik server on the other device was stopped. Run the test again.");
const QString kBlocked = QStringLiteral(
    "This device blocked the connection. Check Tarvik is allowed to use the local network in your "
    "system settings, then try again.");
const QString kSecureConnection = QStringLiteral(
    "The secure connection could not be established. Try again, and check the date and time on "
    "this device are correct.");
const QString kGeneric = QStringLiteral(
    "The connection failed. Check both devices are on the same network and that the Tarvik "
    "server is still running on the other one, then try again.");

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
