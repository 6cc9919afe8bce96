#include "server/connection_pool.h"

#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

namespace tarvik {

namespace {

// Answers 503 and lets the socket go: the peer learns why instead of seeing a reset.
void refuseConnection(qintptr descriptor, QObject* parent) {
    auto* socket = new QTcpSocket(parent);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        delete socket;
        return;
    }
    static const QByteArray answer =
        "HTTP/1.1 503 Service Unavailable\r\ncontent-type: text/plain\r\n"
        "content-length: 20\r\nconnection: close\r\n\r\ntoo many connections";
    socket->write(answer);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Whatever the peer does, the socket is gone in a moment.
    QTimer::singleShot(std::chrono::seconds(2), socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}

}  // namespace

ConnectionPool::ConnectionPool(HttpRequestHandler& handler, HttpConnection::Limits connectionLimits,
                               Limits limits, Spared spared, QObject* parent)
    : QObject(parent),
      _handler(handler),
      _connectionLimits(connectionLimits),
      _limits(limits),
      _spared(std::move(spared)) {}

ConnectionPool::~ConnectionPool() {
    closeAll();
}

void ConnectionPool::accept(qintptr descriptor) {
    const QString address = HttpConnection::peerAddressOf(descriptor);
    if (!_makeRoomFor(address)) {
        refuseConnection(descriptor, this);
        return;
    }
    auto* connection = new HttpConnection(descriptor, _handler, _connectionLimits, this);
    _connections.insert(connection);
    ++_perAddress[address];
    connect(connection, &HttpConnection::closed, this, &ConnectionPool::_onClosed);
    emit countChanged(count());
}

void ConnectionPool::closeAll() {
    // Each abort emits closed(), which takes the connection out of the set.
    while (!_connections.empty()) {
        (*_connections.begin())->abort();
    }
}

bool ConnectionPool::_makeRoomFor(const QString& address) {
    if (_perAddress.value(address) >= _limits.maxPerAddress) {
        HttpConnection* own = _longestIdle(address);
        if (own == nullptr) {
            return false;
        }
        own->abort();
    }
    if (count() >= _limits.maxConnections) {
        HttpConnection* any = _longestIdle(QString());
        if (any == nullptr) {
            return false;
        }
        any->abort();
    }
    return true;
}

HttpConnection* ConnectionPool::_longestIdle(const QString& address) const {
    HttpConnection* longest = nullptr;
    std::chrono::milliseconds longestFor{-1};
    for (HttpConnection* connection : _connections) {
        if (!address.isEmpty() && connection->clientIp() != address) {
            continue;
        }
        const std::optional<std::chrono::milliseconds> idle = connection->idleFor();
        if (!idle || *idle < _limits.evictableAfter || *idle <= longestFor) {
            continue;
        }
        if (_spared && _spared(connection->clientIp())) {
            continue;
        }
        longest = connection;
        longestFor = *idle;
    }
    return longest;
}

void ConnectionPool::_onClosed(HttpConnection* connection) {
    _connections.erase(connection);
    const QString& address = connection->clientIp();
    if (--_perAddress[address] <= 0) {
        _perAddress.remove(address);
    }
    connection->deleteLater();
    emit countChanged(count());
}

}  // namespace tarvik
