#include "tools/connect_attempt.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tarvik {

ConnectAttempt::ConnectAttempt(quint32 address, quint16 port, std::chrono::milliseconds timeout) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { _finish(std::nullopt); });
    _timer.start(timeout);
    _start(address, port);
}

ConnectAttempt::~ConnectAttempt() {
    _closeSocket();
}

void ConnectAttempt::_start(quint32 address, quint16 port) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (_fd < 0) {
        _finish(errno);
        return;
    }
    // Closing with a zero linger resets the connection instead of leaving it in TIME_WAIT: a
    // sweep makes over a thousand of them.
    const linger noLinger{1, 0};
    ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    if (::connect(_fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        _finish(0);
        return;
    }
    if (errno != EINPROGRESS) {
        _finish(errno);
        return;
    }
    _notifier = {new QSocketNotifier(_fd, QSocketNotifier::Write),
                 [](QSocketNotifier* notifier) { notifier->deleteLater(); }};
    connect(_notifier.get(), &QSocketNotifier::activated, this, &ConnectAttempt::_onWritable);
}

void ConnectAttempt::_onWritable() {
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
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
