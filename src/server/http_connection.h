#pragma once

#include "protocol/http_request.h"
#include "protocol/http_response.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTcpSocket;
struct http_parser;

namespace tarvik {

// What a connection asks of the server for each request.
class HttpRequestHandler {
public:
    // How to treat a request once its head has arrived.
    struct Plan {
        // Answer this at once without reading the body; the connection then closes.
        std::optional<HttpResponse> immediate;
        // Keep up to this many body bytes for respond(); more is refused with 413. Without a
        // limit the body is drained and never stored.
        std::optional<qsizetype> keepBodyUpTo;
        // Told the size of every body piece as it arrives.
        std::function<void(qsizetype)> onBodyBytes;
        // Told how many more bytes of the answer the client's end has acknowledged, as it does:
        // bytes that crossed the link, not bytes queued for it.
        std::function<void(qint64)> onBytesDelivered;
    };

    virtual ~HttpRequestHandler() = default;
    virtual Plan plan(const HttpRequest& request, const QString& clientIp) = 0;
    virtual HttpResponse respond(const HttpRequest& request, const QString& clientIp,
                                 const QByteArray& body) = 0;
};

// One HTTP/1.x connection of the test server: parses requests incrementally, keeps the
// connection alive between requests, and writes streamed answers only as fast as the client
// reads them (chunked, or close-delimited for HTTP/1.0 clients). An answer is written out in
// full however slowly it is read; one that cannot be (the client stops reading, the server
// stops) ends with a reset, so that a client never takes a cut answer for a whole one.
//
// It works on the socket descriptor itself, with a notifier for each direction, rather than
// through QTcpSocket: QTcpSocket takes the end of the incoming stream for a disconnect and drops
// what is still queued, while a client may well shut down its sending side after its request and
// wait for the answer. Here the end of the request stream only means that no further request
// will come: the queued answer is written out in full and the connection closes after it.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qsizetype maxHeaderBytes = 16 * 1024;
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
        // From a request's first byte to the end of its head: a client that drips its head
        // byte by byte cannot hold the connection for longer.
        std::chrono::milliseconds headTimeout = std::chrono::seconds(10);
        // Stop pulling from a response stream while this much is queued for the socket.
        qsizetype writeHighWater = 4 * 1024 * 1024;
        // How often the client's acknowledgements are read while an answer that wants to hear
        // of them is on its way.
        std::chrono::milliseconds deliveryPoll = std::chrono::milliseconds(100);
    };

    // Takes ownership of the connected socket `descriptor`.
    HttpConnection(qintptr descriptor, HttpRequestHandler& handler, Limits limits,
                   QObject* parent = nullptr);
    // Takes over the descriptor of `socket` (and whatever it has already read) and deletes it.
    HttpConnection(QTcpSocket* socket, HttpRequestHandler& handler, Limits limits,
                   QObject* parent = nullptr);
    ~HttpConnection() override;

    // Cuts the connection at once; closed() follows.
    void abort();

    // The peer's address as requests name it: an IPv4-mapped address in its IPv4 form.
    static QString peerAddressOf(qintptr descriptor);
    const QString& clientIp() const { return _clientIp; }
    // How long the connection has gone without a request to serve: since it opened or its last
    // answer went out, a head still arriving included. None while a request's body is read or
    // its answer written: such a connection is in use.
    std::optional<std::chrono::milliseconds> idleFor() const;

signals:
    // Emitted once, when the connection is gone for whatever reason.
    void closed(HttpConnection* connection);

private:
    enum class Phase { readingRequest, responding, closing, closed };

    static int _onMessageBegin(http_parser* parser);
    static int _onUrl(http_parser* parser, const char* at, size_t length);
    static int _onHeaderField(http_parser* parser, const char* at, size_t length);
    static int _onHeaderValue(http_parser* parser, const char* at, size_t length);
    static int _onHeadersComplete(http_parser* parser);
    static int _onBody(http_parser* parser, const char* at, size_t length);
    static int _onMessageComplete(http_parser* parser);

    bool _countHeaderBytes(size_t length);
    void _onReadable();
    // One read into the buffer: the bytes read, or 0 when there was nothing (the end of the
    // stream and errors are handled here).
    qsizetype _receive();
    void _parseBuffered();
    void _onPeerClosed();
    void _write(const QByteArray& bytes);
    void _onWritable();
    qint64 _flush();
    void _beginResponse(const HttpResponse& response, bool keepAlive);
    void _pump();
    void _finishResponse();
    void _answerAndClose(const HttpResponse& response);
    void _answerAndClose(int status, const QByteArray& body);
    void _close();
    void _noteActivity();
    void _onIdleCheck();
    // Tells the answer's listener what the client has acknowledged since the last time.
    void _noteDelivered();
    // Part of an answer was never handed to the kernel.
    bool _answerCutShort() const;

    int _fd;
    std::unique_ptr<QSocketNotifier> _readNotifier;
    std::unique_ptr<QSocketNotifier> _writeNotifier;
    HttpRequestHandler& _handler;
    const Limits _limits;
    std::unique_ptr<http_parser> _parser;
    QString _clientIp;

    Phase _phase = Phase::readingRequest;
    QByteArray _readBuffer;
    qsizetype _readStart = 0;
    qsizetype _readEnd = 0;
    // The client has ended its sending side: no further request will come.
    bool _peerClosed = false;

    // The request being read.
    QByteArray _url;
    QByteArray _headerField;
    QByteArray _headerValue;
    bool _expectContinue = false;
    qsizetype _headerBytes = 0;
    bool _headerTooLarge = false;
    HttpRequest _request;
    HttpRequestHandler::Plan _plan;
    QByteArray _body;
    bool _bodyTooLarge = false;
    bool _requestComplete = false;
    bool _headComplete = false;

    // Bytes queued for the socket, written front first; the pieces share the callers' buffers.
    std::deque<QByteArray> _out;
    qsizetype _outOffset = 0;  // of the front piece, already written
    qint64 _outBytes = 0;
    bool _shutdownSent = false;
    // Bytes handed to the kernel on this connection, and how many of them the client had
    // acknowledged when last looked at.
    qint64 _sentTotal = 0;
    qint64 _acknowledgedTotal = 0;
    std::function<void(qint64)> _onDelivered;
    QTimer _deliveryTimer;

    // The response being written.
    std::shared_ptr<ResponseStream> _stream;
    bool _chunked = false;
    bool _keepAlive = false;

    QTimer _idleTimer;
    QTimer _headTimer;
    QElapsedTimer _sinceActivity;
    QElapsedTimer _waitingSince;
};

}  // namespace tarvik
