#include "server/http_connection.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <http_parser.h>
#include <sys/socket.h>

namespace tarvik {

namespace {

constexpr qsizetype kReadBufferBytes = 256 * 1024;
// Bytes Qt may hold for us while we are busy answering; the kernel and TCP hold the rest.
constexpr qint64 kSocketReadBufferBytes = 256 * 1024;
// After an error answer, how long unread request data is still drained before the close, so
// that the client reads the answer instead of a reset.
constexpr std::chrono::milliseconds kLingerTime = std::chrono::seconds(2);

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 100:
            return QByteArrayLiteral("Continue");
        case 200:
            return QByteArrayLiteral("OK");
        case 400:
            return QByteArrayLiteral("Bad Request");
        case 404:
            return QByteArrayLiteral("Not Found");
        case 408:
            return QByteArrayLiteral("Request Timeout");
        case 409:
            return QByteArrayLiteral("Conflict");
        case 413:
            return QByteArrayLiteral("Payload Too Large");
        case 431:
            return QByteArrayLiteral("Request Header Fields Too Large");
        case 505:
            return QByteArrayLiteral("HTTP Version Not Supported");
        default:
            return QByteArrayLiteral("Status");
    }
}

HttpConnection* connectionOf(http_parser* parser) {
    return static_cast<HttpConnection*>(parser->data);
}

}  // namespace

QString HttpConnection::peerAddressOf(const QTcpSocket& socket) {
    QHostAddress address = socket.peerAddress();
    if (address.isNull()) {
        return QStringLiteral("unknown");
    }
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        address = QHostAddress(v4);
    }
    return address.toString();
}

HttpConnection::HttpConnection(QTcpSocket* socket, HttpRequestHandler& handler, Limits limits,
                               QObject* parent)
    : QObject(parent),
      _socket(socket),
      _handler(handler),
      _limits(limits),
      _parser(std::make_unique<http_parser>()),
      _clientIp(peerAddressOf(*socket)),
      _readBuffer(kReadBufferBytes, Qt::Uninitialized) {
    _socket->setParent(this);
    _socket->setReadBufferSize(kSocketReadBufferBytes);
    _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    http_parser_init(_parser.get(), HTTP_REQUEST);
    _parser->data = this;

    connect(_socket, &QTcpSocket::readyRead, this, &HttpConnection::_onReadyRead);
    connect(_socket, &QTcpSocket::bytesWritten, this, [this] {
        _noteActivity();
        if (_phase == Phase::responding && _stream) {
            _pump();
        } else if (_phase == Phase::closing && _socket->bytesToWrite() == 0) {
            ::shutdown(static_cast<int>(_socket->socketDescriptor()), SHUT_WR);
        }
    });
    connect(_socket, &QTcpSocket::disconnected, this, &HttpConnection::_close);
    connect(_socket, &QTcpSocket::errorOccurred, this, &HttpConnection::_close);

    _idleTimer.setSingleShot(true);
    connect(&_idleTimer, &QTimer::timeout, this, &HttpConnection::_onIdleCheck);
    _sinceActivity.start();
    _idleTimer.start(_limits.idleTimeout);
    _headTimer.setSingleShot(true);
    connect(&_headTimer, &QTimer::timeout, this, [this] {
        if (_phase == Phase::readingRequest) {
            _answerAndClose(408, QByteArrayLiteral("request timeout"));
        }
    });
    if (_socket->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(this, &HttpConnection::_onReadyRead, Qt::QueuedConnection);
    }
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::abort() {
    _close();
}

// --- parser callbacks -------------------------------------------------------------------------

int HttpConnection::_onMessageBegin(http_parser* parser) {
    HttpConnection* self = connectionOf(parser);
    self->_url.clear();
    self->_headerField.clear();
    self->_headerValue.clear();
    self->_expectContinue = false;
    self->_headerBytes = 0;
    self->_request = HttpRequest{};
    self->_plan = HttpRequestHandler::Plan{};
    self->_body.clear();
    self->_bodyTooLarge = false;
    self->_requestComplete = false;
    self->_headTimer.start(self->_limits.headTimeout);
    return 0;
}

bool HttpConnection::_countHeaderBytes(size_t length) {
    _headerBytes += static_cast<qsizetype>(length);
    _headerTooLarge = _headerBytes > _limits.maxHeaderBytes;
    return !_headerTooLarge;
}

int HttpConnection::_onUrl(http_parser* parser, const char* at, size_t length) {
    HttpConnection* self = connectionOf(parser);
    if (!self->_countHeaderBytes(length)) {
        return 1;
    }
    self->_url.append(at, static_cast<qsizetype>(length));
    return 0;
}

int HttpConnection::_onHeaderField(http_parser* parser, const char* at, size_t length) {
    HttpConnection* self = connectionOf(parser);
    if (!self->_countHeaderBytes(length)) {
        return 1;
    }
    if (!self->_headerValue.isEmpty()) {  // a new field begins: the previous header is complete
        if (self->_headerField.compare("expect", Qt::CaseInsensitive) == 0) {
            self->_expectContinue =
                self->_headerValue.trimmed().compare("100-continue", Qt::CaseInsensitive) == 0;
        }
        self->_headerField.clear();
        self->_headerValue.clear();
    }
    self->_headerField.append(at, static_cast<qsizetype>(length));
    return 0;
}

int HttpConnection::_onHeaderValue(http_parser* parser, const char* at, size_t length) {
    HttpConnection* self = connectionOf(parser);
    if (!self->_countHeaderBytes(length)) {
        return 1;
    }
    self->_headerValue.append(at, static_cast<qsizetype>(length));
    return 0;
}

int HttpConnection::_onHeadersComplete(http_parser* parser) {
    HttpConnection* self = connectionOf(parser);
    self->_headTimer.stop();
    if (self->_headerField.compare("expect", Qt::CaseInsensitive) == 0) {
        self->_expectContinue =
            self->_headerValue.trimmed().compare("100-continue", Qt::CaseInsensitive) == 0;
    }
    http_parser_url url;
    http_parser_url_init(&url);
    if (http_parser_parse_url(self->_url.constData(), static_cast<size_t>(self->_url.size()), 0,
                              &url) != 0 ||
        !(url.field_set & (1 << UF_PATH))) {
        return 1;
    }
    const auto field = [&](http_parser_url_fields f) {
        return self->_url.mid(url.field_data[f].off, url.field_data[f].len);
    };
    QByteArray path = field(UF_PATH);
    if (path.startsWith('/')) {
        path.remove(0, 1);
    }
    self->_request.method = http_method_str(static_cast<http_method>(parser->method));
    self->_request.path = QString::fromUtf8(path);
    if (url.field_set & (1 << UF_QUERY)) {
        self->_request.query.setQuery(QString::fromUtf8(field(UF_QUERY)));
    }

    if (parser->http_major != 1) {
        // HTTP/0.9 has no headers to answer with, and a 2 or 9.9 is not ours to guess at.
        self->_plan = HttpRequestHandler::Plan{};
        self->_plan.immediate = HttpResponse::text(
            505, QByteArrayLiteral("http version not supported"),
            {{QByteArrayLiteral("content-type"), QByteArrayLiteral("text/plain")}});
        http_parser_pause(parser, 1);
        return 0;
    }
    self->_plan = self->_handler.plan(self->_request, self->_clientIp);
    if (self->_plan.immediate) {
        http_parser_pause(parser, 1);
    } else if (self->_expectContinue) {
        self->_socket->write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
    }
    return 0;
}

int HttpConnection::_onBody(http_parser* parser, const char* at, size_t length) {
    HttpConnection* self = connectionOf(parser);
    const auto size = static_cast<qsizetype>(length);
    if (self->_plan.onBodyBytes) {
        self->_plan.onBodyBytes(size);
    }
    if (self->_plan.keepBodyUpTo) {
        if (self->_body.size() + size > *self->_plan.keepBodyUpTo) {
            self->_bodyTooLarge = true;
            http_parser_pause(parser, 1);
            return 0;
        }
        self->_body.append(at, size);
    }
    return 0;
}

int HttpConnection::_onMessageComplete(http_parser* parser) {
    HttpConnection* self = connectionOf(parser);
    self->_requestComplete = true;
    http_parser_pause(parser, 1);
    return 0;
}

// --- reading ----------------------------------------------------------------------------------

void HttpConnection::_onReadyRead() {
    if (_phase == Phase::closing) {
        // Lingering: drain and discard, without counting it as activity, so that a client that
        // keeps sending after its answer cannot hold the connection open.
        _socket->skip(_socket->bytesAvailable());
        return;
    }
    _noteActivity();
    if (_phase == Phase::readingRequest) {
        _parseBuffered();
    }
}

void HttpConnection::_parseBuffered() {
    static const http_parser_settings settings = [] {
        http_parser_settings s;
        http_parser_settings_init(&s);
        s.on_message_begin = &HttpConnection::_onMessageBegin;
        s.on_url = &HttpConnection::_onUrl;
        s.on_header_field = &HttpConnection::_onHeaderField;
        s.on_header_value = &HttpConnection::_onHeaderValue;
        s.on_headers_complete = &HttpConnection::_onHeadersComplete;
        s.on_body = &HttpConnection::_onBody;
        s.on_message_complete = &HttpConnection::_onMessageComplete;
        return s;
    }();

    while (_phase == Phase::readingRequest) {
        if (_readStart == _readEnd) {
            _readStart = _readEnd = 0;
            const qint64 n = _socket->read(_readBuffer.data(), _readBuffer.size());
            if (n <= 0) {
                return;
            }
            _readEnd = n;
        }
        const size_t parsed =
            http_parser_execute(_parser.get(), &settings, _readBuffer.constData() + _readStart,
                                static_cast<size_t>(_readEnd - _readStart));
        _readStart += static_cast<qsizetype>(parsed);

        const auto error = HTTP_PARSER_ERRNO(_parser.get());
        if (error == HPE_OK) {
            continue;
        }
        if (error != HPE_PAUSED) {
            if (_headerTooLarge || error == HPE_HEADER_OVERFLOW) {
                _answerAndClose(431, QByteArrayLiteral("request header fields too large"));
            } else {
                _answerAndClose(400, QByteArrayLiteral("bad request"));
            }
            return;
        }
        if (_plan.immediate) {
            _answerAndClose(*_plan.immediate);
        } else if (_bodyTooLarge) {
            _answerAndClose(413, QByteArrayLiteral("payload too large"));
        } else if (_requestComplete) {
            const bool keepAlive = http_should_keep_alive(_parser.get()) != 0;
            _beginResponse(_handler.respond(_request, _clientIp, _body), keepAlive);
        }
        return;
    }
}

// --- writing ----------------------------------------------------------------------------------

void HttpConnection::_beginResponse(const HttpResponse& response, bool keepAlive) {
    _phase = Phase::responding;
    _keepAlive = keepAlive;
    const bool http11 = _parser->http_major == 1 && _parser->http_minor >= 1;
    _chunked = response.stream && http11;
    if (response.stream && !http11) {
        _keepAlive = false;  // the end of the body is the end of the connection
    }

    QByteArray head = QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (_chunked) {
        head += "transfer-encoding: chunked\r\n";
    } else if (!response.stream) {
        head += "content-length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    if (!_keepAlive) {
        head += "connection: close\r\n";
    } else if (!http11) {
        head += "connection: keep-alive\r\n";
    }
    head += "\r\n";
    _socket->write(head);

    if (_request.method == "HEAD") {
        _finishResponse();  // the head says what a GET would get; no body follows
        return;
    }
    if (response.stream) {
        _stream = response.stream;
        _pump();
    } else {
        if (!response.body.isEmpty()) {
            _socket->write(response.body);
        }
        _finishResponse();
    }
}

void HttpConnection::_pump() {
    while (_phase == Phase::responding && _stream &&
           _socket->bytesToWrite() < _limits.writeHighWater) {
        const std::optional<QByteArray> piece = _stream->next();
        if (!piece) {
            if (_chunked) {
                _socket->write(QByteArrayLiteral("0\r\n\r\n"));
            }
            _stream.reset();
            _finishResponse();
            return;
        }
        if (piece->isEmpty()) {
            continue;
        }
        if (_chunked) {
            _socket->write(QByteArray::number(piece->size(), 16) + "\r\n");
        }
        _socket->write(*piece);  // shares the piece's buffer; no copy is made here
        if (_chunked) {
            _socket->write(QByteArrayLiteral("\r\n"));
        }
    }
}

void HttpConnection::_finishResponse() {
    if (!_keepAlive) {
        _phase = Phase::closing;
        _sinceActivity.restart();
        _idleTimer.start(kLingerTime);
        if (_socket->bytesToWrite() == 0) {
            ::shutdown(static_cast<int>(_socket->socketDescriptor()), SHUT_WR);
        }
        return;
    }
    _phase = Phase::readingRequest;
    http_parser_pause(_parser.get(), 0);
    // Queued, so that a client pipelining many requests cannot make the stack grow.
    QMetaObject::invokeMethod(this, &HttpConnection::_parseBuffered, Qt::QueuedConnection);
}

void HttpConnection::_answerAndClose(const HttpResponse& response) {
    _beginResponse(response, /*keepAlive=*/false);
}

void HttpConnection::_answerAndClose(int status, const QByteArray& body) {
    _answerAndClose(HttpResponse::text(
        status, body, {{QByteArrayLiteral("content-type"), QByteArrayLiteral("text/plain")}}));
}

// --- lifetime ---------------------------------------------------------------------------------

void HttpConnection::_close() {
    if (_phase == Phase::closed) {
        return;
    }
    _phase = Phase::closed;
    _idleTimer.stop();
    _headTimer.stop();
    _stream.reset();
    _socket->abort();
    emit closed(this);
}

void HttpConnection::_noteActivity() {
    _sinceActivity.restart();
}

void HttpConnection::_onIdleCheck() {
    const auto limit = _phase == Phase::closing ? kLingerTime : _limits.idleTimeout;
    const auto elapsed = std::chrono::milliseconds(_sinceActivity.elapsed());
    if (elapsed >= limit) {
        _close();
    } else {
        _idleTimer.start(limit - elapsed);
    }
}

}  // namespace tarvik
