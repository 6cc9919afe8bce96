#include "support/scripted_server.h"

#include <QTcpSocket>

namespace tarvik::testing {

struct ScriptedServer::Connection {
    QTcpSocket* socket = nullptr;
    QByteArray pending;
    bool draining = false;  // everything from here on is body: counted and dropped
};

ScriptedServer::ScriptedServer(Script script) : _script(std::move(script)) {
    _listener.listen(QHostAddress::LocalHost);
    connect(&_listener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _listener.nextPendingConnection()) {
            auto connection = std::make_unique<Connection>();
            connection->socket = socket;
            Connection* raw = connection.get();
            connect(socket, &QTcpSocket::readyRead, this, [this, raw] { _onReadable(*raw); });
            _connections.push_back(std::move(connection));
        }
    });
}

ScriptedServer::~ScriptedServer() {
    for (auto& connection : _connections) {
        connection->socket->abort();
    }
}

QString ScriptedServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

int ScriptedServer::openConnections() const {
    int open = 0;
    for (const auto& connection : _connections) {
        open += connection->socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    return open;
}

void ScriptedServer::_onReadable(Connection& connection) {
    const QByteArray data = connection.socket->readAll();
    if (connection.draining) {
        _bodyBytes += data.size();
        return;
    }
    connection.pending += data;
    qsizetype end;
    while ((end = connection.pending.indexOf("\r\n\r\n")) >= 0 && !connection.draining) {
        const QByteArray head = connection.pending.left(end);
        connection.pending.remove(0, end + 4);
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray lowerHead = head.toLower();
        ScriptedRequest request{
            requestLine.value(0), requestLine.value(1),
            lowerHead.contains("content-length:") || lowerHead.contains("transfer-encoding:")};
        _requests.append(request);
        if (request.hasBody) {
            // No body parsing here: the rest of the connection is this request's body.
            connection.draining = true;
            _bodyBytes += connection.pending.size();
            connection.pending.clear();
        }
        _reply(connection, request);
    }
}

void ScriptedServer::_reply(Connection& connection, const ScriptedRequest& request) {
    const ScriptedReply reply = _script(request);
    QTcpSocket* socket = connection.socket;
    switch (reply.kind) {
        case ScriptedReply::Kind::respond:
            socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n" +
                          "content-length: " + QByteArray::number(reply.body.size()) + "\r\n" +
                          (request.hasBody ? "connection: close\r\n" : "") + "\r\n" + reply.body);
            break;
        case ScriptedReply::Kind::streamThenStall: {
            socket->write("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n");
            const QByteArray piece(reply.stallAfterBytes, 's');
            socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            break;
        }
        case ScriptedReply::Kind::silent:
            connection.draining = true;
            break;
        case ScriptedReply::Kind::streamEndlessly: {
            socket->write("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n");
            const QByteArray piece = reply.body.isEmpty() ? QByteArray(16 * 1024, 's') : reply.body;
            connect(socket, &QTcpSocket::bytesWritten, this,
                    [this, socket, piece] { _refill(*socket, piece); });
            _refill(*socket, piece);
            break;
        }
    }
}

// Keeps a little queued, so what was sent follows what the client took.
void ScriptedServer::_refill(QTcpSocket& socket, const QByteArray& piece) {
    while (socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() < 64 * 1024) {
        socket.write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        _bodyBytesSent += piece.size();
    }
}

}  // namespace tarvik::testing
