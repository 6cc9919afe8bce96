#include "core/friendly_error.h"

#include "net/errors.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <cerrno>

namespace tarvik {
namespace {

const QString kStopped = QStringLiteral(
    "The other device stopped responding. It may have left the network, gone to sleep, or had "
    "its Tarvik server stopped. Try again once it is back.");
const QString kNothing = QStringLiteral(
    "Nothing answered at that address. Check that the Tarvik server is still running on the "
    "other device (its Start Server screen open, or tarvik-cli serve) and that both devices are "
    "on the same network.");
const QString kUnreachable = QStringLiteral(
    "That address is not reachable from this network. The two devices are probably on different "
    "networks \u2014 check they are on the same one, and on Wi-Fi that it is not a guest network "
    "(those usually block device-to-device traffic).");
const QString kLookup = QStringLiteral(
    "That name could not be looked up. Try the other device\u2019s IP address instead of its "
    "name.");
const QString kDropped = QStringLiteral(
    "The connection dropped part-way through. This usually means the link wobbled (Wi-Fi often "
    "does) or the Tarvik server on the other device was stopped. Run the test again.");
const QString kBlocked = QStringLiteral(
    "This device blocked the connection. Check Tarvik is allowed to use the local network in your "
    "system settings, then try again.");
const QString kSecure = QStringLiteral(
    "The secure connection could not be established. Try again, and check the date and time on "
    "this device are correct.");
const QString kGeneric = QStringLiteral(
    "The connection failed. Check both devices are on the same network and that the Tarvik "
    "server is still running on the other one, then try again.");

SocketError socket(const char* message, int err) {
    return SocketError::fromErrno(QString::fromUtf8(message), err);
}

TEST(FriendlyError, SocketErrorsFromTheOperatingSystem) {
    const struct {
        SocketError error;
        const QString& expected;
    } cases[] = {
        {socket("Connection failed", ECONNREFUSED), kNothing},
        {socket("Connection failed", ETIMEDOUT), kStopped},
        {socket("Connection failed", ENETUNREACH), kUnreachable},
        {socket("Connection failed", EHOSTUNREACH), kUnreachable},
        {SocketError::fromGaiCode(QStringLiteral("Failed host lookup: 'nas.local'"), EAI_NONAME),
         kLookup},
        {socket("Read failed", ECONNRESET), kDropped},
        {socket("Write failed", EPIPE), kDropped},
        {socket("Read failed", ECONNABORTED), kDropped},
        {socket("Connection failed", EACCES), kBlocked},
        {socket("Connection failed", EPERM), kBlocked},
        {socket("Connection failed", EIO), kGeneric},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(friendlyErrorMessage(c.error), c.expected) << c.error.what();
    }
}

TEST(FriendlyError, ErrnoAloneIdentifiesARefusedConnection) {
    // Neither message nor OS wording says "refused": only the number does, on macOS and on Linux.
    EXPECT_EQ(friendlyErrorMessage(SocketError(ErrorKind::refused, QStringLiteral("Connect"), 61,
                                               QStringLiteral("Error"))),
              kNothing);
    EXPECT_EQ(friendlyErrorMessage(SocketError(ErrorKind::refused, QStringLiteral("Connect"), 111,
                                               QStringLiteral("Error"))),
              kNothing);
}

TEST(FriendlyError, RowsAreTriedTopToBottom) {
    const SocketError both(ErrorKind::other,
                           QStringLiteral("operation timed out, host unreachable"));
    EXPECT_EQ(friendlyErrorMessage(both), kStopped);
    const SocketError refusedAndReset(ErrorKind::other,
                                      QStringLiteral("connection reset after connection refused"));
    EXPECT_EQ(friendlyErrorMessage(refusedAndReset), kNothing);
}

TEST(FriendlyError, MatchingIsCaseInsensitiveOnEveryDetailKind) {
    EXPECT_EQ(friendlyErrorMessage(
                  HttpClientError(ErrorKind::other, QStringLiteral("Connection CLOSED before full "
                                                                   "header was received"))),
              kDropped);
    EXPECT_EQ(friendlyErrorMessage(HttpProtocolError(QStringLiteral("Request TIMEOUT"))), kStopped);
    EXPECT_EQ(friendlyErrorMessage(HttpClientError(
                  ErrorKind::other, QStringLiteral("nodename nor servname provided"))),
              kLookup);
    EXPECT_EQ(friendlyErrorMessage(HttpClientError(ErrorKind::other, QStringLiteral("weird"))),
              kGeneric);
}

TEST(FriendlyError, TlsFailures) {
    EXPECT_EQ(friendlyErrorMessage(TlsError(QStringLiteral("certificate verify failed"))), kSecure);
    EXPECT_EQ(friendlyErrorMessage(TlsError(QStringLiteral("Connection reset by peer"))), kDropped);
}

TEST(FriendlyError, AsyncTimeoutNeedsNoDetailText) {
    EXPECT_EQ(friendlyErrorMessage(
                  AsyncTimeoutError(QStringLiteral("info request"), std::chrono::seconds(5))),
              kStopped);
}

TEST(FriendlyError, FailuresWithoutDetailKeepTheirOwnDescription) {
    const QString noPort =
        QStringLiteral("no free port in 52520-52525 (last error: Address already in use)");
    EXPECT_EQ(friendlyErrorMessage(StateError(noPort)), noPort);
    EXPECT_EQ(friendlyErrorMessage(std::runtime_error("disk full")), QStringLiteral("disk full"));
}

TEST(FriendlyError, ExceptionPointers) {
    EXPECT_EQ(friendlyErrorMessage(std::make_exception_ptr(socket("Connect", ECONNREFUSED))),
              kNothing);
    EXPECT_EQ(friendlyErrorMessage(std::make_exception_ptr(42)), kGeneric);
    EXPECT_EQ(friendlyErrorMessage(std::exception_ptr{}), kGeneric);
}

TEST(SocketText, CarriesTheOperatingSystemWordingAndNumber) {
    EXPECT_EQ(_socketText(socket("Connection failed", ECONNREFUSED)),
              QStringLiteral("Connection failed Connection refused errno = 111"));
    EXPECT_EQ(_socketText(SocketError(ErrorKind::other, QStringLiteral("Closed"))),
              QStringLiteral("Closed"));
    EXPECT_STREQ(socket("Connection failed", ECONNREFUSED).what(),
                 "Connection failed Connection refused errno = 111");
}

}  // namespace
}  // namespace tarvik
