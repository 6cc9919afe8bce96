#include "probe/connect_attempt.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tarvik {

namespace {

SocketAddress ipv4Address(quint32 address, quint16 port) {
    SocketAddress target;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = address;
    target.length = sizeof(sockaddr_in);
    return target;
}

}  // namespace

ConnectAttempt::ConnectAttempt(quint32 address, quint16 port, std::chrono::milliseconds timeout)
    : ConnectAttempt(ipv4Address(address, port), timeout) {}

ConnectAttempt::ConnectAttempt(const SocketAddress& address, std::chrono::milliseconds timeout) {
    _timer.setSingleShot(true);
    // A ping's time-out is part of what it reports: a coarse timer could end it 5% late.
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this] { _finish(std::nullopt); });
    _timer.start(timeout);
    _start(address);
}

ConnectAttempt::~ConnectAttempt() {
    _closeSocket();
}

void ConnectAttempt::_start(const SocketAddress& address) {
    _fd = ::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (_fd < 0) {
        _finish(errno);
        return;
    }
    // Closing with a zero linger resets the connection instead of leaving it in TIME_WAIT: a
    // sweep makes over a thousand of them.
    const linger noLinger{1, 0};
    ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    _connectCalledAt = std::chrono::steady_clock::now();
    const int result = ::connect(_fd, address.raw(), address.length);
    const int error = result == 0 ? 0 : errno;
    if (error != EINPROGRESS) {
        _handshakeTime = std::chrono::steady_clock::now() - _connectCalledAt;
        _finish(error);
        return;
    }
    _notifier = {new QSocketNotifier(_fd, QSocketNotifier::Write),
                 [](QSocketNotifier* notifier) { notifier->deleteLater(); }};
    connect(_notifier.get(), &QSocketNotifier::activated, this, &ConnectAttempt::_onWritable);
}

void ConnectAttempt::_onWritable() {
    _handshakeTime = std::chrono::steady_clock::now() - _connectCalledAt;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    // The kernel reads a reset before the handshake as ECONNREFUSED; a reset or close after it
    // (a host that accepts and drops at once) still means the connection was made.
    if (error == ECONNRESET || error == EPIPE) {
        error = 0;
    }
    _finish(error);
}

void ConnectAttempt::_finish(std::optional<int> error) {
    if (_finished) {
        return;
    }
    _finished = true;
    _errno = error;
    _timer.stop();
    _closeSocket();
    emit finished();
}

void ConnectAttempt::_closeSocket() {
    if (_notifier) {
        _notifier->setEnabled(false);
        _notifier.reset();  // before the descriptor is closed and perhaps reused
    }
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

}  // namespace tarvik
