#pragma once

#include "server/http_connection.h"

#include <QHash>
#include <QObject>

#include <chrono>
#include <functional>
#include <unordered_set>

namespace tarvik {

// The open connections of one HTTP listener, held within a limit per client address and in all.
// When a new connection would pass a limit, the connection that has waited longest for a
// request makes room for it, so sockets left open and idle cannot lock everyone else out; only
// when none can go is the newcomer answered 503 and let go.
class ConnectionPool : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int maxConnections = 256;
        int maxPerAddress = 32;
        // A connection that has had no request for this long may be closed to make room.
        std::chrono::milliseconds evictableAfter = std::chrono::seconds(5);
    };
    // Answers yes for an address whose connections are never closed to make room.
    using Spared = std::function<bool(const QString& address)>;

    ConnectionPool(HttpRequestHandler& handler, HttpConnection::Limits connectionLimits,
                   Limits limits, Spared spared = {}, QObject* parent = nullptr);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Takes a freshly accepted socket: serves it, or answers it 503 when no room can be made.
    void accept(qintptr descriptor);
    // Cuts every open connection.
    void closeAll();
    int count() const { return static_cast<int>(_connections.size()); }

signals:
    void countChanged(int count);

private:
    bool _makeRoomFor(const QString& address);
    // The connection of `address` (or of anyone, when empty) idle the longest past the limit.
    HttpConnection* _longestIdle(const QString& address) const;
    void _onClosed(HttpConnection* connection);

    HttpRequestHandler& _handler;
    const HttpConnection::Limits _connectionLimits;
    const Limits _limits;
    const Spared _spared;
    std::unordered_set<HttpConnection*> _connections;
    QHash<QString, int> _perAddress;
};

}  // namespace tarvik
