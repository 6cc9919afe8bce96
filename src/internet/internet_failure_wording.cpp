#include "internet/internet_failure_wording.h"

#include "core/failure_wording.h"

#include <array>

namespace tarvik {

namespace {

const QString kOffline = QStringLiteral(
    "This computer can\u2019t reach the internet right now. Check the cable or Wi-Fi connection, "
    "open a web page in case a network sign-in page (captive portal) is waiting, and check any "
    "VPN.");
const QString kNameLookup = QStringLiteral(
    "This computer can\u2019t reach the internet right now: the speed-test service\u2019s name "
    "could not be looked up. Check the cable or Wi-Fi connection, open a web page in case a "
    "network sign-in page (captive portal) is waiting, and check any VPN or DNS setting.");
const QString kNoAnswerInTime = QStringLiteral(
    "The speed-test service did not answer in time. The connection may be very slow or busy "
    "right now; try again in a moment.");
const QString kRefused = QStringLiteral(
    "The speed-test service refused the connection. A firewall, filter or proxy on this network "
    "may be blocking it.");
const QString kCutOff = QStringLiteral(
    "The connection to the speed-test service was cut off part-way. Try again; if it keeps "
    "happening, something between this computer and the internet is dropping connections.");
const QString kBlockedHere = QStringLiteral(
    "This computer did not allow the connection: a firewall rule or security policy here blocks "
    "it. Nothing was measured.");
const QString kNotVerified = QStringLiteral(
    "The secure connection to the speed-test service could not be verified, so nothing was "
    "measured. Something on this network may be intercepting the connection, or this "
    "computer\u2019s clock may be wrong.");
const QString kGeneric =
    QStringLiteral("The connection to the speed-test service failed. Try again in a moment.");

// The runner's own prefixes, kept in front of the sentence for what followed them.
const std::array<QLatin1String, 2> kRunnerPrefixes{QLatin1String("download failed: "),
                                                   QLatin1String("upload failed: ")};

}  // namespace

const FailureSentences& internetFailureSentences() {
    static const FailureSentences sentences{kRefused, kNoAnswerInTime, kOffline,     kNameLookup,
                                            kCutOff,  kBlockedHere,    kNotVerified, kGeneric};
    return sentences;
}

QString internetFailureMessage(const QString& error) {
    for (const QLatin1String prefix : kRunnerPrefixes) {
        if (error.startsWith(prefix)) {
            const std::optional<QString> sentence =
                wordFailureText(error.mid(prefix.size()), internetFailureSentences());
            return sentence ? prefix + *sentence : error;
        }
    }
    return wordFailureText(error, internetFailureSentences()).value_or(error);
}

QString internetFailureMessage(const std::exception& error) {
    return wordFailure(error, internetFailureSentences());
}

}  // namespace tarvik
