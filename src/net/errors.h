#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace tarvik {

// What kind of network failure happened, independent of which layer noticed it.
enum class ErrorKind {
    refused,
    timedOut,
    unreachable,
    nameLookup,
    reset,
    tls,
    permission,
    httpStatus,
    other,
};

// Base of every network failure. Keeps the kind, the operating system's error number and wording
// (strerror / gai_strerror) so that user-facing wording can classify it.
class NetError : public std::runtime_error {
public:
    NetError(ErrorKind kind, const QString& message, std::optional<int> osErrno = std::nullopt,
             const QString& osMessage = {});

    ErrorKind kind() const noexcept { return _kind; }
    const QString& message() const noexcept { return _message; }
    std::optional<int> osErrno() const noexcept { return _osErrno; }
    const QString& osMessage() const noexcept { return _osMessage; }

private:
    ErrorKind _kind;
    QString _message;
    std::optional<int> _osErrno;
    QString _osMessage;
};

// A failure of a socket operation (connect, read, write, name lookup).
class SocketError : public NetError {
public:
    using NetError::NetError;

    // Builds the error from an errno value: kind and OS wording come from the number.
    static SocketError fromErrno(const QString& message, int err);
    // Builds a name-lookup failure from a getaddrinfo() result code.
    static SocketError fromGaiCode(const QString& message, int gaiCode);
};

// The message followed, when the failure carries an OS error, by the OS wording and its number:
// "Connection failed Connection refused errno = 111".
QString _socketText(const SocketError& error);

// A failure reported by the HTTP client above the socket (bad response, aborted transfer).
class HttpClientError : public NetError {
public:
    using NetError::NetError;
};

// A response body grew past the limit the request set for it.
class ResponseTooLargeError : public HttpClientError {
public:
    explicit ResponseTooLargeError(qint64 limitBytes)
        : HttpClientError(ErrorKind::other,
                          QStringLiteral("Response body larger than %1 bytes").arg(limitBytes)) {}
};

// A response head grew past the client's limit.
class ResponseHeadTooLargeError : public HttpClientError {
public:
    explicit ResponseHeadTooLargeError(qint64 limitBytes)
        : HttpClientError(ErrorKind::other,
                          QStringLiteral("Response head larger than %1 bytes").arg(limitBytes)) {}
};

// The TLS handshake or certificate check failed.
class TlsError : public NetError {
public:
    explicit TlsError(const QString& message, std::optional<int> osErrno = std::nullopt,
                      const QString& osMessage = {})
        : NetError(ErrorKind::tls, message, osErrno, osMessage) {}
};

// The peer spoke something that is not valid HTTP.
class HttpProtocolError : public NetError {
public:
    explicit HttpProtocolError(const QString& message) : NetError(ErrorKind::other, message) {}
};

// An asynchronous operation that was given a deadline and missed it. The text reads
// "TimeoutException after 5000 ms: " followed by what did not finish.
class AsyncTimeoutError : public std::runtime_error {
public:
    AsyncTimeoutError(const QString& what, std::chrono::milliseconds after);
};

// A state error: an operation called when the object cannot do it (a second start, no free port).
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString& message);
};

}  // namespace tarvik
