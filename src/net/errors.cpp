#include "net/errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace tarvik {

namespace {

ErrorKind kindOfErrno(int err) {
    switch (err) {
        case ECONNREFUSED:
            return ErrorKind::refused;
        case ETIMEDOUT:
            return ErrorKind::timedOut;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
            return ErrorKind::unreachable;
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE:
            return ErrorKind::reset;
        case EACCES:
        case EPERM:
            return ErrorKind::permission;
        default:
            return ErrorKind::other;
    }
}

QString describe(const QString& message, std::optional<int> osErrno, const QString& osMessage) {
    if (!osErrno) {
        return message;
    }
    return message + u' ' + osMessage + QStringLiteral(" errno = ") + QString::number(*osErrno);
}

}  // namespace

NetError::NetError(ErrorKind kind, const QString& message, std::optional<int> osErrno,
                   const QString& osMessage)
    : std::runtime_error(describe(message, osErrno, osMessage).toStdString()),
      _kind(kind),
      _message(message),
      _osErrno(osErrno),
      _osMessage(osMessage) {}

SocketError SocketError::fromErrno(const QString& message, int err) {
    return SocketError(kindOfErrno(err), message, err, QString::fromLocal8Bit(std::strerror(err)));
}

SocketError SocketError::fromGaiCode(const QString& message, int gaiCode) {
    return SocketError(ErrorKind::nameLookup, message, gaiCode,
                       QString::fromLocal8Bit(gai_strerror(gaiCode)));
}

QString _socketText(const SocketError& error) {
    return describe(error.message(), error.osErrno(), error.osMessage());
}

AsyncTimeoutError::AsyncTimeoutError(const QString& what, std::chrono::milliseconds after)
    : std::runtime_error(QStringLiteral("TimeoutException after %1 ms: %2")
                             .arg(after.count())
                             .arg(what)
                             .toStdString()) {}

StateError::StateError(const QString& message) : std::runtime_error(message.toStdString()) {}

}  // namespace tarvik
