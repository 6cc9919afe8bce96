#pragma once

#include "probe/socket_address.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace tarvik {

// One non-blocking TCP connect to an IPv4 or IPv6 address, watched by the event loop of the thread
// it was made on: no thread per attempt. Ends with the connect's errno (0 when the connection was
// made) or, when the time-out passes first, with none. The socket is closed as soon as the
// answer is known; nothing is ever sent on it.
class ConnectAttempt : public QObject {
    Q_OBJECT
public:
    // `address` in network byte order. Starts at once; may already be finished when this
    // returns.
    ConnectAttempt(quint32 address, quint16 port, std::chrono::milliseconds timeout);
    // `address` with its port set.
    ConnectAttempt(const SocketAddress& address, std::chrono::milliseconds timeout);
    ~ConnectAttempt() override;
    ConnectAttempt(const ConnectAttempt&) = delete;
    ConnectAttempt& operator=(const ConnectAttempt&) = delete;

    bool isFinished() const { return _finished; }
    bool timedOut() const { return _finished && !_errno; }
    // 0 for a connection made; the connect's errno otherwise. Absent after a time-out.
    std::optional<int> error() const { return _errno; }
    // From the connect call to the moment its answer was seen: neither making the socket nor
    // closing it (which sends a reset) counts. Absent after a time-out or when no connect was
    // made.
    std::optional<std::chrono::nanoseconds> handshakeTime() const { return _handshakeTime; }

signals:
    void finished();

private:
    void _start(const SocketAddress& address);
    void _onWritable();
    void _finish(std::optional<int> error);
    void _closeSocket();

    int _fd = -1;
    // Deleted later, not at once: the attempt ends inside the notifier's own signal.
    std::unique_ptr<QSocketNotifier, void (*)(QSocketNotifier*)> _notifier{nullptr, nullptr};
    QTimer _timer;
    bool _finished = false;
    std::optional<int> _errno;
    std::chrono::steady_clock::time_point _connectCalledAt;
    std::optional<std::chrono::nanoseconds> _handshakeTime;
};

}  // namespace tarvik
