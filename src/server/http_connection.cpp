#include "server/http_connection.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <fcntl.h>
#include <http_parser.h>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>

namespace tarvik {

namespace {

constexpr qsizetype kReadBufferBytes = 256 * 1024;
// Reads per wake-up before the event loop gets its turn back (the notifier fires again while
// data waits), so that one fast uploader cannot starve the other connections.
constexpr int kReadsPerWakeup = 4;
// Pieces handed to the kernel in one call.
constexpr int kMaxIovecs = 64;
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
        case 405:
            return QByteArrayLiteral("Method Not Allowed");
        case 413:
            return QByteArrayLiteral("Payload Too Large");
        case 431:
            return QByteArrayLiteral("Request Header Fields Too Large");
        case 503:
            return QByteArrayLiteral("Service Unavailable");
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

QString HttpConnection::peerAddressOf(qintptr descriptor) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&storage),
                      &length) != 0) {
        return QStringLiteral("unknown");
    }
    QHostAddress address(reinterpret_cast<const sockaddr*>(&storage));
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

HttpConnection::HttpConnection(qintptr descriptor, HttpRequestHandler& handler, Limits limits,
                               QObject* parent)
    : QObject(parent),
      _fd(static_cast<int>(descriptor)),
      _handler(handler),
      _limits(limits),
      _parser(std::make_unique<http_parser>()),
      _clientIp(peerAddressOf(descriptor)),
      _readBuffer(kReadBufferBytes, Qt::Uninitialized) {
    http_parser_init(_parser.get(), HTTP_REQUEST);
    _parser->data = this;
    if (_fd < 0) {
        _phase = Phase::closing;  // nothing to serve; closed() follows from the event loop
        QMetaObject::invokeMethod(this, &HttpConnection::_close, Qt::QueuedConnection);
        return;
    }
    ::fcntl(_fd, F_SETFL, ::fcntl(_fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    _readNotifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
    connect(_readNotifier.get(), &QSocketNotifier::activated, this, &HttpConnection::_onReadable);
    _writeNotifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Write);
    _writeNotifier->setEnabled(false);
    connect(_writeNotifier.get(), &QSocketNotifier::activated, this, &HttpConnection::_onWritable);

    _idleTimer.setSingleShot(true);
    connect(&_idleTimer, &QTimer::timeout, this, &HttpConnection::_onIdleCheck);
    _sinceActivity.start();
    _waitingSince.start();
    _idleTimer.start(_limits.idleTimeout);
    _deliveryTimer.setInterval(_limits.deliveryPoll);
    connect(&_deliveryTimer, &QTimer::timeout, this, &HttpConnection::_noteDelivered);
    _headTimer.setSingleShot(true);
    connect(&_headTimer, &QTimer::timeout, this, [this] {
        if (_phase == Phase::readingRequest) {
            _answerAndClose(408, QByteArrayLiteral("request timeout"));
        }
    });
}

HttpConnection::HttpConnection(QTcpSocket* socket, HttpRequestHandler& handler, Limits limits,
                               QObject* parent)
    : HttpConnection(::fcntl(static_cast<int>(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0),
                     handler, limits, parent) {
    // The duplicate keeps the connection open when the socket closes its own descriptor.
    const QByteArray early = socket->readAll();
    delete socket;
    if (!early.isEmpty() && _fd >= 0) {
        if (early.size() > _readBuffer.size()) {
            _readBuffer.resize(early.size());
        }
        std::copy(early.begin(), early.end(), _readBuffer.begin());
        _readEnd = early.size();
        QMetaObject::invokeMethod(this, &HttpConnection::_parseBuffered, Qt::QueuedConnection);
    }
}

HttpConnection::~HttpConnection() {
    _readNotifier.reset();
    _writeNotifier.reset();
    if (_fd >= 0) {
        ::close(_fd);
    }
}

void HttpConnection::abort() {
    _close();
}

std::optional<std::chrono::milliseconds> HttpConnection::idleFor() const {
    const bool inUse =
        _phase == Phase::responding || (_phase == Phase::readingRequest && _headComplete);
    if (inUse || _phase == Phase::closed) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(_waitingSince.elapsed());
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
    self->_headComplete = false;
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
    self->_headComplete = true;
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
        self->_write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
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

void HttpConnection::_onReadable() {
    if (_phase == Phase::readingRequest) {
        _parseBuffered();
        return;
    }
    if (_phase != Phase::closing) {
        return;
    }
    // Lingering: drain and discard, without counting it as activity, so that a client that
    // keeps sending after its answer cannot hold the connection open.
    for (int i = 0; i < kReadsPerWakeup; ++i) {
        if (_receive() == 0) {
            return;
        }
    }
}

qsizetype HttpConnection::_receive() {
    const ssize_t n = ::recv(_fd, _readBuffer.data(), static_cast<size_t>(_readBuffer.size()), 0);
    if (n == 0) {
        _onPeerClosed();
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        _close();
    }
    return std::max<qsizetype>(n, 0);
}

void HttpConnection::_onPeerClosed() {
    _peerClosed = true;
    _readNotifier->setEnabled(false);  // the end of the stream stays readable for ever
    if (_phase == Phase::readingRequest) {
        // Nothing more will come: what is queued is the last answer. A request cut short by the
        // end of the stream gets none.
        _phase = Phase::closing;
        _headTimer.stop();
        _sinceActivity.restart();
        _idleTimer.start(kLingerTime);
    }
    if (_outBytes == 0) {
        _close();
    }
    // Otherwise _onWritable closes once the queue is out.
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

    int reads = 0;
    while (_phase == Phase::readingRequest) {
        if (_readStart == _readEnd) {
            if (_peerClosed || reads++ == kReadsPerWakeup) {
                return;
            }
            _readStart = _readEnd = 0;
            const qsizetype n = _receive();
            if (n == 0) {
                return;
            }
            _noteActivity();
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
    // What the client acknowledged of the previous answer is that answer's, told before its
    // listener is replaced by this one's.
    _noteDelivered();
    _onDelivered = _plan.onBytesDelivered;
    if (_onDelivered) {
        _deliveryTimer.start();
    }
    _phase = Phase::responding;
    // A pipelined request waits in the kernel until this answer is out.
    _readNotifier->setEnabled(false);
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
    _write(head);

    if (_request.method == "HEAD") {
        _finishResponse();  // the head says what a GET would get; no body follows
        return;
    }
    if (response.stream) {
        _stream = response.stream;
        _pump();
    } else {
        _write(response.body);
        _finishResponse();
    }
}

void HttpConnection::_pump() {
    while (_phase == Phase::responding && _stream && _outBytes < _limits.writeHighWater) {
        const std::optional<QByteArray> piece = _stream->next();
        if (!piece) {
            if (_chunked) {
                _write(QByteArrayLiteral("0\r\n\r\n"));
            }
            _stream.reset();
            _finishResponse();
            return;
        }
        if (piece->isEmpty()) {
            continue;
        }
        if (_chunked) {
            _write(QByteArray::number(piece->size(), 16) + "\r\n");
        }
        _write(*piece);  // shares the piece's buffer; no copy is made here
        if (_chunked) {
            _write(QByteArrayLiteral("\r\n"));
        }
    }
}

void HttpConnection::_finishResponse() {
    if (!_keepAlive || _peerClosed) {
        _phase = Phase::closing;
        _sinceActivity.restart();
        _idleTimer.start(kLingerTime);
        if (_outBytes == 0) {
            if (_peerClosed) {
                _close();
                return;
            }
            _shutdownSent = ::shutdown(_fd, SHUT_WR) == 0;
        }
        // Drain what the client still sends, and learn when it is gone.
        _readNotifier->setEnabled(!_peerClosed);
        return;
    }
    _phase = Phase::readingRequest;
    _headComplete = false;
    _waitingSince.restart();
    _readNotifier->setEnabled(true);
    http_parser_pause(_parser.get(), 0);
    // Queued, so that a client pipelining many requests cannot make the stack grow.
    QMetaObject::invokeMethod(this, &HttpConnection::_parseBuffered, Qt::QueuedConnection);
}

void HttpConnection::_write(const QByteArray& bytes) {
    if (bytes.isEmpty() || _phase == Phase::closed) {
        return;
    }
    _out.push_back(bytes);
    _outBytes += bytes.size();
    // Written from the event loop, as QTcpSocket does: the pieces of one answer go out together.
    _writeNotifier->setEnabled(true);
}

qint64 HttpConnection::_flush() {
    qint64 total = 0;
    while (!_out.empty()) {
        iovec pieces[kMaxIovecs];
        int count = 0;
        qsizetype offset = _outOffset;
        for (auto it = _out.begin(); it != _out.end() && count < kMaxIovecs; ++it, ++count) {
            pieces[count].iov_base = const_cast<char*>(it->constData() + offset);
            pieces[count].iov_len = static_cast<size_t>(it->size() - offset);
            offset = 0;
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<size_t>(count);
        const ssize_t n = ::sendmsg(_fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            return -1;
        }
        total += n;
        _outBytes -= n;
        _sentTotal += n;
        qsizetype left = n;
        while (left > 0) {
            const qsizetype front = _out.front().size() - _outOffset;
            if (left < front) {
                _outOffset += left;
                break;
            }
            left -= front;
            _out.pop_front();
            _outOffset = 0;
        }
    }
    return total;
}

void HttpConnection::_onWritable() {
    const qint64 written = _flush();
    if (written < 0) {
        _close();  // reset or gone: nobody reads the rest
        return;
    }
    if (written > 0) {
        _noteActivity();
    }
    if (_phase == Phase::responding && _stream) {
        _pump();
    }
    if (_outBytes > 0 || _phase == Phase::closed) {
        return;
    }
    _writeNotifier->setEnabled(false);
    if (_phase == Phase::closing) {
        if (_peerClosed) {
            _close();  // both sides are done
            return;
        }
        if (!_shutdownSent) {
            _shutdownSent = ::shutdown(_fd, SHUT_WR) == 0;
        }
        // The answer is the kernel's to deliver now; the linger only drains the client.
        _idleTimer.start(kLingerTime);
    }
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
    // The last acknowledgements count too: a client that read all and left did receive it.
    _noteDelivered();
    const bool cutShort = _answerCutShort();
    _phase = Phase::closed;
    _idleTimer.stop();
    _headTimer.stop();
    _deliveryTimer.stop();
    _onDelivered = nullptr;
    _stream.reset();
    _out.clear();
    _outBytes = 0;
    if (_fd >= 0) {
        // Disabled before the descriptor goes, so that no notifier watches a closed number.
        _readNotifier->setEnabled(false);
        _writeNotifier->setEnabled(false);
        if (cutShort) {
            // A reset, not an end of stream: a close-delimited answer ended by a plain close
            // would look whole to its client.
            const linger reset{.l_onoff = 1, .l_linger = 0};
            ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(_fd);
        _fd = -1;
    }
    emit closed(this);
}

void HttpConnection::_noteActivity() {
    _sinceActivity.restart();
}

void HttpConnection::_onIdleCheck() {
    // A closing connection lingers briefly once its answer is out; while the answer is still
    // going out, however slowly, it has the idle time-out like any answer.
    const bool lingering = _phase == Phase::closing && _outBytes == 0;
    const auto limit = lingering ? kLingerTime : _limits.idleTimeout;
    const auto elapsed = std::chrono::milliseconds(_sinceActivity.elapsed());
    if (elapsed >= limit) {
        _close();
    } else {
        _idleTimer.start(limit - elapsed);
    }
}

void HttpConnection::_noteDelivered() {
    int unacknowledged = 0;
    if (_fd < 0 || ::ioctl(_fd, SIOCOUTQ, &unacknowledged) != 0) {
        return;
    }
    const qint64 acknowledged = _sentTotal - unacknowledged;
    if (acknowledged > _acknowledgedTotal) {
        const qint64 fresh = acknowledged - _acknowledgedTotal;
        _acknowledgedTotal = acknowledged;
        _noteActivity();
        if (_onDelivered) {
            _onDelivered(fresh);
        }
    }
    if (unacknowledged == 0 && _outBytes == 0) {
        _deliveryTimer.stop();  // all of it has arrived; nothing more to hear of
    }
}

bool HttpConnection::_answerCutShort() const {
    return _stream != nullptr || _outBytes > 0;
}

}  // namespace tarvik
