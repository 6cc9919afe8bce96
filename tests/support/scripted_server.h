#pragma once

// A deliberately simple HTTP server for tests whose script decides, per request head, how to
// misbehave: answer with any status, start a body and then fall silent, or never answer at all.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <memory>

class QTcpSocket;

namespace tarvik::testing {

struct ScriptedRequest {
    QByteArray method;
    QByteArray path;  // with the query, as sent
    bool hasBody = false;
};

struct ScriptedReply {
    enum class Kind {
        respond,          // status, headers and `body` with a content length
        streamThenStall,  // status 200, chunked, `stallAfterBytes` of body, then silence
        silent,           // read the request forever and never answer
        streamEndlessly,  // status 200, chunked, `body` over and over while the client reads
    };
    Kind kind = Kind::respond;
    int status = 200;
    QByteArray body;
    qint64 stallAfterBytes = 0;
};

class ScriptedServer : public QObject {
    Q_OBJECT
public:
    using Script = std::function<ScriptedReply(const ScriptedRequest&)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer() override;

    quint16 port() const { return _listener.serverPort(); }
    QString baseUrl() const;
    // Every request head seen, in arrival order.
    const QList<ScriptedRequest>& requests() const { return _requests; }
    qint64 bodyBytesReceived() const { return _bodyBytes; }
    // Body bytes handed to sockets by endless streams.
    qint64 bodyBytesSent() const { return _bodyBytesSent; }
    int openConnections() const;

private:
    struct Connection;
    void _onReadable(Connection& connection);
    void _reply(Connection& connection, const ScriptedRequest& request);
    void _refill(QTcpSocket& socket, const QByteArray& piece);

    Script _script;
    QTcpServer _listener;
    QList<ScriptedRequest> _requests;
    qint64 _bodyBytes = 0;
    qint64 _bodyBytesSent = 0;
    std::vector<std::unique_ptr<Connection>> _connections;
};

}  // namespace tarvik::testing
