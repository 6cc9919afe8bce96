#include "core/failure_wording.h"

#include "net/errors.h"

#include <array>
#include <initializer_list>

namespace tarvik {

namespace {

using Sentence = QString FailureSentences::*;

struct Rule {
    std::initializer_list<const char*> fragments;
    Sentence sentence;
};

// Tried top to bottom; the first row with a fragment anywhere in the lower-cased detail wins.
// "errno = 61" is a refused connection on macOS peers, "errno = 111" the same on Linux.
const std::array<Rule, 7> kRules{{
    {{"connection refused", "errno = 61", "errno = 111"}, &FailureSentences::nothingAnswered},
    {{"timed out", "timeout"}, &FailureSentences::stoppedResponding},
    {{"network is unreachable", "no route to host", "unreachable"},
     &FailureSentences::notReachable},
    {{"failed host lookup", "nodename nor servname", "name or service not known"},
     &FailureSentences::nameLookup},
    {{"connection reset", "connection closed", "broken pipe", "software caused connection abort"},
     &FailureSentences::dropped},
    {{"permission denied", "operation not permitted"}, &FailureSentences::blocked},
    {{"handshake error"}, &FailureSentences::secureConnection},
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

Sentence sentenceForKind(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::refused:
            return &FailureSentences::nothingAnswered;
        case ErrorKind::timedOut:
            return &FailureSentences::stoppedResponding;
        case ErrorKind::unreachable:
            return &FailureSentences::notReachable;
        case ErrorKind::nameLookup:
            return &FailureSentences::nameLookup;
        case ErrorKind::reset:
            return &FailureSentences::dropped;
        case ErrorKind::tls:
            return &FailureSentences::secureConnection;
        case ErrorKind::permission:
            return &FailureSentences::blocked;
        case ErrorKind::httpStatus:
        case ErrorKind::other:
            break;
    }
    return &FailureSentences::generic;
}

}  // namespace

QString wordFailure(const std::exception& error, const FailureSentences& sentences) {
    if (dynamic_cast<const AsyncTimeoutError*>(&error) != nullptr) {
        return sentences.stoppedResponding;
    }
    const QString detail = detailText(error);
    if (detail.isEmpty()) {
        return QString::fromUtf8(error.what());
    }
    if (std::optional<QString> sentence = wordFailureText(detail, sentences)) {
        return *sentence;
    }
    // No fragment matched: the kind the failure was raised with still tells what happened.
    return sentences.*sentenceForKind(dynamic_cast<const NetError&>(error).kind());
}

std::optional<QString> wordFailureText(const QString& detail, const FailureSentences& sentences) {
    const QString lowered = detail.toLower();
    for (const Rule& rule : kRules) {
        for (const char* fragment : rule.fragments) {
            if (lowered.contains(QLatin1String(fragment))) {
                return sentences.*rule.sentence;
            }
        }
    }
    return std::nullopt;
}

QString wordFailure(const std::exception_ptr& error, const FailureSentences& sentences) {
    if (!error) {
        return sentences.generic;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return wordFailure(e, sentences);
    } catch (...) {
        return sentences.generic;
    }
}

}  // namespace tarvik
