#include "core/failure_wording.h"

#include "net/errors.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// Sentences named after their slot, so a test reads which one was chosen.
const FailureSentences kNamed{
    "nothingAnswered", "stoppedResponding", "notReachable",     "nameLookup",
    "dropped",         "blocked",           "secureConnection", "generic"};

TEST(FailureWording, TheKindDecidesWhenNoFragmentMatches) {
    const struct {
        ErrorKind kind;
        const char* expected;
    } cases[] = {
        {ErrorKind::refused, "nothingAnswered"},
        {ErrorKind::timedOut, "stoppedResponding"},
        {ErrorKind::unreachable, "notReachable"},
        {ErrorKind::nameLookup, "nameLookup"},
        {ErrorKind::reset, "dropped"},
        {ErrorKind::tls, "secureConnection"},
        {ErrorKind::permission, "blocked"},
        {ErrorKind::httpStatus, "generic"},
        {ErrorKind::other, "generic"},
    };
    for (const auto& c : cases) {
        // Wording no fragment knows, as another platform or library may write it.
        const HttpClientError error(c.kind, QStringLiteral("curl: transfer ended (code 7)"));
        EXPECT_EQ(wordFailure(error, kNamed), c.expected) << static_cast<int>(c.kind);
        EXPECT_EQ(wordFailure(std::make_exception_ptr(error), kNamed), c.expected);
    }
}

TEST(FailureWording, FragmentsWinOverTheKindAndOwnTextsStay) {
    // The platform's words are the better witness: a "refused" kind that says it timed out.
    EXPECT_EQ(
        wordFailure(HttpClientError(ErrorKind::refused, QStringLiteral("Operation timed out")),
                    kNamed),
        "stoppedResponding");
    EXPECT_EQ(wordFailure(SocketError(ErrorKind::other, QStringLiteral("Connect"), 111,
                                      QStringLiteral("Connection refused")),
                          kNamed),
              "nothingAnswered");
    EXPECT_EQ(
        wordFailure(AsyncTimeoutError(QStringLiteral("info"), std::chrono::seconds(5)), kNamed),
        "stoppedResponding");
    EXPECT_EQ(wordFailure(StateError(QStringLiteral("No free port")), kNamed), "No free port");
    EXPECT_EQ(wordFailure(std::exception_ptr{}, kNamed), "generic");
}

}  // namespace
}  // namespace tarvik
