#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace tarvik {

// The sentences one feature shows for each kind of network failure. The LAN test has its own
// (friendlyErrorMessage); the internet test words the same kinds for its own setting.
struct FailureSentences {
    QString nothingAnswered;    // refused
    QString stoppedResponding;  // timed out
    QString notReachable;       // no route, network down
    QString nameLookup;         // the name could not be resolved
    QString dropped;            // reset, closed, broken pipe
    QString blocked;            // permission denied by this machine
    QString secureConnection;   // TLS handshake or certificate
    QString generic;            // anything else
};

// One sentence from `sentences` for a failure. The platform's wording decides first, by
// fragments tried in a fixed order; when no fragment matches, the failure's kind decides; then
// the generic sentence. Failures that carry no network detail (state errors, others) show
// their own text.
QString wordFailure(const std::exception& error, const FailureSentences& sentences);
QString wordFailure(const std::exception_ptr& error, const FailureSentences& sentences);

// The sentence for a failure known only by its text (a runner's error, a stored reason), by the
// same fragments; none when no fragment matches.
std::optional<QString> wordFailureText(const QString& detail, const FailureSentences& sentences);

}  // namespace tarvik
