#include "core/friendly_error.h"

#include "net/errors.h"

#include <array>
#include <utility>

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

struct Rule {
    std::initializer_list<const char*> fragments;
    const QString* sentence;
};

// Tried top to bottom; the first row with a fragment anywhere in the lower-cased detail wins.
// "errno = 61" is a refused connection on macOS peers, "errno = 111" the same on Linux.
const std::array<Rule, 6> kRules{{
    {{"connection refused", "errno = 61", "errno = 111"}, &kNothingAnswered},
    {{"timed out", "timeout"}, &kStoppedResponding},
    {{"network is unreachable", "no route to host", "unreachable"}, &kNotReachable},
    {{"failed host lookup", "nodename nor servname", "name or service not known"}, &kNameLookup},
    {{"connection reset", "connection closed", "broken pipe", "software caused connection abort"},
     &kDropped},
    {{"permission denied", "operation not permitted"}, &kBlocked},
}};

// The text the wording rules look at, or empty for failures that carry none.
QString detailText(const std::exception& error) {
    if (const auto* socket = dynamic_cast<const SocketError*>(&error)) {
        return _socketText(*socket);
    }
    if (const auto* net = dynamic_cast<const NetError*>(&error)) {
        return net->message();
    }
    return {};
}

}  // namespace

QString friendlyErrorMessage(const std::exception& error) {
    if (dynamic_cast<const AsyncTimeoutError*>(&error) != nullptr) {
        return kStoppedResponding;
    }
    const QString detail = detailText(error);
    if (detail.isEmpty()) {
        return QString::fromUtf8(error.what());
    }
    const QString lowered = detail.toLower();
    for (const Rule& rule : kRules) {
        for (const char* fragment : rule.fragments) {
            if (lowered.contains(QLatin1String(fragment))) {
                return *rule.sentence;
            }
        }
    }
    return dynamic_cast<const TlsError*>(&error) != nullptr ? kSecureConnection : kGeneric;
}

QString friendlyErrorMessage(const std::exception_ptr& error) {
    if (!error) {
        return kGeneric;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return friendlyErrorMessage(e);
    } catch (...) {
        return kGeneric;
    }
}

}  // namespace tarvik
