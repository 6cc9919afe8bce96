#include "support/speed_service_standin.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

#include <http_parser.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

namespace tarvik::testing {

namespace {

// Body bytes handed to TLS per write; large writes keep Qt's per-call overhead small.
constexpr qint64 kPieceBytes = 256 * 1024;
// A download is refilled once the plain and encrypted queues hold less than the low water
// mark, and up to the high one: memory stays bounded whatever the client's speed.
constexpr qint64 kLowWaterBytes = 512 * 1024;
constexpr qint64 kHighWaterBytes = 1024 * 1024;
constexpr qsizetype kReadBufferBytes = 256 * 1024;
// What Qt may hold of a connection's input, decrypted and not; the kernel holds the rest.
constexpr qint64 kSocketReadBufferBytes = 256 * 1024;
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kProbeLimitBytes = 1000;
// How long a connection to be reset waits for the kernel to deliver what was already written.
constexpr int kBreakPollMs = 2;
constexpr int kBreakPollLimit = 2000 / kBreakPollMs;

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 100:
            return QByteArrayLiteral("Continue");
        case 200:
            return QByteArrayLiteral("OK");
        case 400:
            return QByteArrayLiteral("Bad Request");
        case 403:
            return QByteArrayLiteral("Forbidden");
        case 404:
            return QByteArrayLiteral("Not Found");
        case 429:
            return QByteArrayLiteral("Too Many Requests");
        case 431:
            return QByteArrayLiteral("Request Header Fields Too Large");
        case 500:
            return QByteArrayLiteral("Internal Server Error");
        case 503:
            return QByteArrayLiteral("Service Unavailable");
        default:
            return QByteArrayLiteral("Status");
    }
}

// The cfL4 metric the real service sends, from the kernel's statistics of this connection.
QByteArray serverTimingOf(qintptr descriptor) {
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(static_cast<int>(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return {};
    }
    const auto n = [](auto value) { return QByteArray::number(static_cast<qulonglong>(value)); };
    return "cfL4;desc=\"?proto=TCP&rtt=" + n(info.tcpi_rtt) + "&min_rtt=" + n(info.tcpi_min_rtt) +
           "&rtt_var=" + n(info.tcpi_rttvar) + "&sent=" + n(info.tcpi_segs_out) +
           "&recv=" + n(info.tcpi_segs_in) + "&lost=" + n(info.tcpi_lost) +
           "&retrans=" + n(info.tcpi_total_retrans) + "&sent_bytes=" + n(info.tcpi_bytes_sent) +
           "&recv_bytes=" + n(info.tcpi_bytes_received) +
           "&delivery_rate=" + n(info.tcpi_delivery_rate) + "&cwnd=" + n(info.tcpi_snd_cwnd) +
           "&unsent_bytes=0&cid=0&ts=0&x=0\"";
}

// Bytes written to the socket that the peer has not acknowledged yet.
int unacknowledgedBytes(qintptr descriptor) {
    int queued = 0;
    if (::ioctl(static_cast<int>(descriptor), SIOCOUTQ, &queued) != 0) {
        return 0;
    }
    return queued;
}

void setCongestionControl(qintptr descriptor, const QByteArray& name) {
    if (::setsockopt(static_cast<int>(descriptor), IPPROTO_TCP, TCP_CONGESTION, name.constData(),
                     static_cast<socklen_t>(name.size())) != 0) {
        qWarning("speed stand-in: congestion control %s not set: %s", name.constData(),
                 strerror(errno));
    }
}

// Accepted sockets go straight to the owner instead of the pending queue.
class Listener : public QTcpServer {
public:
    explicit Listener(std::function<void(qintptr)> accept) : _accept(std::move(accept)) {}

protected:
    void incomingConnection(qintptr descriptor) override { _accept(descriptor); }

private:
    std::function<void(qintptr)> _accept;
};

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("speed stand-in: cannot read " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    return file.readAll();
}

// The certificate chain and key to present, clients left unverified.
QSslConfiguration serverTls(const QString& certFile, const QString& keyFile) {
    if (!QSslSocket::supportsSsl()) {
        throw std::runtime_error("speed stand-in: Qt has no TLS backend");
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readFile(certFile));
    const QByteArray keyPem = readFile(keyFile);
    QSslKey key(keyPem, QSsl::Ec);
    if (key.isNull()) {
        key = QSslKey(keyPem, QSsl::Rsa);
    }
    if (chain.isEmpty() || key.isNull()) {
        throw std::runtime_error("speed stand-in: no certificate or key in " +
                                 certFile.toStdString() + " / " + keyFile.toStdString());
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

}  // namespace

// --- the shared state -----------------------------------------------------------------------

struct SpeedServiceStandIn::Impl {
    Impl(SpeedServiceStandIn& owner, Options options, Behaviour behaviour)
        : owner(owner),
          options(std::move(options)),
          behaviour(std::move(behaviour)),
          filler(kPieceBytes, 'x') {}

    void accept(qintptr descriptor);
    void connectionClosed() {
        --openConnections;
        emit owner.connectionCountChanged(openConnections);
    }

    SpeedServiceStandIn& owner;
    const Options options;
    Behaviour behaviour;
    QSslConfiguration tls;
    const QByteArray filler;     // every body byte sent comes from here
    bool probeAnswered = false;  // since the behaviour was set, for Probe::hangAfterFirst

    int openConnections = 0;
    int probeRequests = 0;
    int downloadRequests = 0;
    int uploadRequests = 0;
    int traceRequests = 0;
    qint64 downloadBytesSent = 0;
    qint64 uploadBytesReceived = 0;
    QList<RecordedRequest> requestHeads;

    // Last, so that its connections go before the state they use.
    std::unique_ptr<Listener> listener;
};

// --- one connection -------------------------------------------------------------------------

// Reads requests one after the other with http-parser and answers each before parsing the
// next. Lives as a child of the listener and deletes itself once its socket has closed.
class SpeedServiceStandIn::Connection : public QObject {
public:
    Connection(Impl& impl, qintptr descriptor, QObject* parent);
    bool isOpen() const { return _phase != Phase::closed; }

private:
    enum class Phase {
        reading,    // parsing the next request
        answering,  // an answer is delayed or being streamed; input waits in the socket
        silent,     // never answers again; input is read and dropped
        breaking,   // waits until what was sent is delivered, then resets
        closing,    // a graceful close after the last answer
        closed,
    };
    enum class Route { probe, download, upload, trace, notFound, badRequest };

    static Connection& of(http_parser* parser) { return *static_cast<Connection*>(parser->data); }
    static int onMessageBegin(http_parser* parser);
    static int onUrl(http_parser* parser, const char* at, size_t length);
    static int onHeaderField(http_parser* parser, const char* at, size_t length);
    static int onHeaderValue(http_parser* parser, const char* at, size_t length);
    static int onHeadersComplete(http_parser* parser);
    static int onBody(http_parser* parser, const char* at, size_t length);
    static int onMessageComplete(http_parser* parser);

    bool countHeaderBytes(size_t length);
    void noteHeader();
    void route(http_method method);
    void onReadyRead();
    void parse();
    void answer();
    void answerProbe();
    void answerDownload();
    void answerUpload();
    void sendHead(int status, qint64 contentLength, const QByteArray& extraHeaders);
    void sendText(int status, const QByteArray& body, const QByteArray& extraHeaders = {});
    void finishAnswer();
    QByteArray timingHeader() const;
    qint64 queuedBytes() const;
    void pump();
    void endStream();
    void waitThenReset(int pollsLeft);
    void close();

    Impl& _impl;
    QSslSocket* _socket;  // a child
    qintptr _descriptor;
    http_parser _parser{};
    Phase _phase = Phase::reading;

    QByteArray _readBuffer;
    qsizetype _readStart = 0;
    qsizetype _readEnd = 0;

    // The request being read.
    Behaviour _behaviour;  // as it was when the request arrived
    Route _route = Route::notFound;
    qint64 _askedBytes = 0;
    QByteArray _url;
    QByteArray _field;
    QByteArray _value;
    RecordedRequest _head;  // the head being read
    bool _expectContinue = false;
    qsizetype _headerBytes = 0;
    bool _headerTooLarge = false;
    qint64 _bodyBytes = 0;
    bool _keepAlive = true;

    // The download being streamed.
    qint64 _streamLeft = 0;
    bool _streamIsCut = false;
    bool _breakDelayed = false;
};

SpeedServiceStandIn::Connection::Connection(Impl& impl, qintptr descriptor, QObject* parent)
    : QObject(parent),
      _impl(impl),
      _socket(new QSslSocket(this)),
      _descriptor(descriptor),
      _readBuffer(kReadBufferBytes, Qt::Uninitialized) {
    http_parser_init(&_parser, HTTP_REQUEST);
    _parser.data = this;
    if (!_socket->setSocketDescriptor(descriptor)) {
        qWarning("speed stand-in: cannot take the accepted socket: %s",
                 qPrintable(_socket->errorString()));
        ::close(static_cast<int>(descriptor));
        _phase = Phase::closed;
        return;
    }
    _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    _socket->setReadBufferSize(kSocketReadBufferBytes);
    _socket->setSslConfiguration(_impl.tls);

    connect(_socket, &QSslSocket::readyRead, this, &Connection::onReadyRead);
    const auto refill = [this] {
        if (_phase == Phase::answering && _streamLeft > 0 && queuedBytes() < kLowWaterBytes) {
            pump();
        }
    };
    connect(_socket, &QSslSocket::bytesWritten, this, refill);
    connect(_socket, &QSslSocket::encryptedBytesWritten, this, refill);
    connect(_socket, &QSslSocket::disconnected, this, &Connection::close);
    connect(_socket, &QSslSocket::errorOccurred, this, &Connection::close);
    _socket->startServerEncryption();
}

// --- parser callbacks -----------------------------------------------------------------------

int SpeedServiceStandIn::Connection::onMessageBegin(http_parser* parser) {
    Connection& self = of(parser);
    self._behaviour = self._impl.behaviour;
    self._route = Route::notFound;
    self._askedBytes = 0;
    self._url.clear();
    self._field.clear();
    self._value.clear();
    self._expectContinue = false;
    self._headerBytes = 0;
    self._bodyBytes = 0;
    return 0;
}

bool SpeedServiceStandIn::Connection::countHeaderBytes(size_t length) {
    _headerBytes += static_cast<qsizetype>(length);
    _headerTooLarge = _headerBytes > kMaxHeaderBytes;
    return !_headerTooLarge;
}

int SpeedServiceStandIn::Connection::onUrl(http_parser* parser, const char* at, size_t length) {
    Connection& self = of(parser);
    if (!self.countHeaderBytes(length)) {
        return 1;
    }
    self._url.append(at, static_cast<qsizetype>(length));
    return 0;
}

// A header is complete when the next field begins or the head ends.
void SpeedServiceStandIn::Connection::noteHeader() {
    if (!_field.isEmpty()) {
        _head.headers.append({_field.toLower(), _value.trimmed()});
    }
    if (_field.compare("expect", Qt::CaseInsensitive) == 0) {
        _expectContinue = _value.trimmed().compare("100-continue", Qt::CaseInsensitive) == 0;
    }
    _field.clear();
    _value.clear();
}

int SpeedServiceStandIn::Connection::onHeaderField(http_parser* parser, const char* at,
                                                   size_t length) {
    Connection& self = of(parser);
    if (!self.countHeaderBytes(length)) {
        return 1;
    }
    if (!self._value.isEmpty()) {
        self.noteHeader();
    }
    self._field.append(at, static_cast<qsizetype>(length));
    return 0;
}

int SpeedServiceStandIn::Connection::onHeaderValue(http_parser* parser, const char* at,
                                                   size_t length) {
    Connection& self = of(parser);
    if (!self.countHeaderBytes(length)) {
        return 1;
    }
    self._value.append(at, static_cast<qsizetype>(length));
    return 0;
}

int SpeedServiceStandIn::Connection::onHeadersComplete(http_parser* parser) {
    Connection& self = of(parser);
    self.noteHeader();
    self._head.method = http_method_str(static_cast<http_method>(parser->method));
    self._head.target = self._url;
    self._impl.requestHeads.append(std::exchange(self._head, {}));
    self.route(static_cast<http_method>(parser->method));
    if (self._expectContinue) {
        self._socket->write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
    }
    return 0;
}

int SpeedServiceStandIn::Connection::onBody(http_parser* parser, const char*, size_t length) {
    Connection& self = of(parser);
    if (self._route == Route::upload) {
        self._bodyBytes += static_cast<qint64>(length);
        self._impl.uploadBytesReceived += static_cast<qint64>(length);
    }
    return 0;
}

int SpeedServiceStandIn::Connection::onMessageComplete(http_parser* parser) {
    http_parser_pause(parser, 1);  // answered before the next request is parsed
    return 0;
}

void SpeedServiceStandIn::Connection::route(http_method method) {
    const qsizetype queryAt = _url.indexOf('?');
    const QByteArray path = queryAt < 0 ? _url : _url.left(queryAt);
    if (method == HTTP_GET && path == "/__down") {
        const QUrlQuery query(QString::fromLatin1(_url.mid(queryAt + 1)));
        bool ok = false;
        _askedBytes = query.queryItemValue(QStringLiteral("bytes")).toLongLong(&ok);
        if (queryAt < 0 || !ok || _askedBytes < 0) {
            _route = Route::badRequest;
        } else if (_askedBytes < kProbeLimitBytes) {
            _route = Route::probe;
            ++_impl.probeRequests;
        } else {
            _route = Route::download;
            ++_impl.downloadRequests;
        }
    } else if (method == HTTP_POST && path == "/__up") {
        _route = Route::upload;
        ++_impl.uploadRequests;
    } else if (method == HTTP_GET && path == "/cdn-cgi/trace") {
        _route = Route::trace;
        ++_impl.traceRequests;
    } else {
        _route = Route::notFound;
    }
}

// --- reading --------------------------------------------------------------------------------

void SpeedServiceStandIn::Connection::onReadyRead() {
    if (_phase == Phase::reading) {
        parse();
    } else if (_phase == Phase::silent || _phase == Phase::breaking || _phase == Phase::closing) {
        while (_socket->read(_readBuffer.data(), _readBuffer.size()) > 0) {
        }
    }
}

void SpeedServiceStandIn::Connection::parse() {
    static const http_parser_settings settings = [] {
        http_parser_settings s;
        http_parser_settings_init(&s);
        s.on_message_begin = &Connection::onMessageBegin;
        s.on_url = &Connection::onUrl;
        s.on_header_field = &Connection::onHeaderField;
        s.on_header_value = &Connection::onHeaderValue;
        s.on_headers_complete = &Connection::onHeadersComplete;
        s.on_body = &Connection::onBody;
        s.on_message_complete = &Connection::onMessageComplete;
        return s;
    }();

    while (_phase == Phase::reading) {
        if (_readStart == _readEnd) {
            _readStart = _readEnd = 0;
            const qint64 n = _socket->read(_readBuffer.data(), _readBuffer.size());
            if (n <= 0) {
                return;
            }
            _readEnd = n;
        }
        const size_t parsed =
            http_parser_execute(&_parser, &settings, _readBuffer.constData() + _readStart,
                                static_cast<size_t>(_readEnd - _readStart));
        _readStart += static_cast<qsizetype>(parsed);
        const auto error = HTTP_PARSER_ERRNO(&_parser);
        if (error == HPE_PAUSED) {
            _keepAlive = http_should_keep_alive(&_parser) != 0;
            answer();
        } else if (error != HPE_OK) {
            _keepAlive = false;
            sendText(_headerTooLarge ? 431 : 400, QByteArrayLiteral("bad request\n"));
            finishAnswer();
        }
    }
}

// --- answering ------------------------------------------------------------------------------

void SpeedServiceStandIn::Connection::answer() {
    _phase = Phase::answering;
    switch (_route) {
        case Route::probe:
            answerProbe();
            break;
        case Route::download:
            answerDownload();
            break;
        case Route::upload:
            answerUpload();
            break;
        case Route::trace:
            if (_behaviour.traceNeverAnswers) {
                break;
            }
            sendText(_behaviour.traceStatus, _behaviour.traceBody);
            finishAnswer();
            break;
        case Route::notFound:
            sendText(404, QByteArrayLiteral("not found\n"));
            finishAnswer();
            break;
        case Route::badRequest:
            sendText(400, QByteArrayLiteral("bytes=N expected\n"));
            finishAnswer();
            break;
    }
}

void SpeedServiceStandIn::Connection::answerProbe() {
    using Probe = Behaviour::Probe;
    if (_behaviour.probe == Probe::hangAfterFirst && _impl.probeAnswered) {
        _phase = Phase::silent;
        onReadyRead();
        return;
    }
    _impl.probeAnswered = true;
    const auto respond = [this] {
        if (_phase != Phase::answering) {
            return;  // the connection closed while the answer was held back
        }
        if (_behaviour.probe == Probe::failStatus) {
            sendText(_behaviour.probeStatus, QByteArrayLiteral("probe refused\n"));
        } else {
            sendHead(200, _askedBytes, timingHeader());
            _socket->write(_impl.filler.constData(), _askedBytes);
        }
        finishAnswer();
    };
    if (_behaviour.probeDelay.count() > 0) {
        QTimer::singleShot(_behaviour.probeDelay, this, respond);
    } else {
        respond();
    }
}

void SpeedServiceStandIn::Connection::answerDownload() {
    using Download = Behaviour::Download;
    switch (_behaviour.download) {
        case Download::failStatus:
            sendText(_behaviour.downloadStatus, QByteArrayLiteral("download refused\n"));
            finishAnswer();
            return;
        case Download::emptyBody:
            sendHead(200, 0, timingHeader());
            finishAnswer();
            return;
        case Download::stream:
            _streamLeft = _askedBytes;
            _streamIsCut = false;
            break;
        case Download::stallAfter:
        case Download::breakAfter:
            _streamLeft = std::clamp<qint64>(_behaviour.cutAfterBytes, 0, _askedBytes);
            _streamIsCut = true;
            break;
    }
    sendHead(200, _askedBytes, timingHeader());
    pump();
}

void SpeedServiceStandIn::Connection::answerUpload() {
    using Upload = Behaviour::Upload;
    switch (_behaviour.upload) {
        case Upload::neverAnswer:
            _phase = Phase::silent;
            onReadyRead();
            return;
        case Upload::failStatus:
            sendText(_behaviour.uploadStatus, QByteArrayLiteral("upload refused\n"));
            break;
        case Upload::drain:
        case Upload::noByteCount: {
            QByteArray headers = timingHeader();
            if (_behaviour.upload == Upload::drain) {
                const auto reported = std::llround(static_cast<double>(_bodyBytes) *
                                                   _behaviour.uploadByteCountFactor);
                headers += "cf-meta-upload-bytes: " + QByteArray::number(reported) + "\r\n";
            }
            sendText(200, QByteArrayLiteral("ok\n"), headers);
            break;
        }
    }
    finishAnswer();
}

QByteArray SpeedServiceStandIn::Connection::timingHeader() const {
    if (!_behaviour.serverTiming) {
        return {};
    }
    const QByteArray timing = serverTimingOf(_descriptor);
    if (timing.isEmpty()) {
        return {};
    }
    return "server-timing: " + timing + "\r\n" +
           (_behaviour.serverTimingOnTwoLines ? QByteArray("server-timing: cfExtPri\r\n")
                                              : QByteArray());
}

void SpeedServiceStandIn::Connection::sendHead(int status, qint64 contentLength,
                                               const QByteArray& extraHeaders) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                      "\r\ncontent-length: " + QByteArray::number(contentLength) +
                      "\r\ncache-control: no-store\r\n" + extraHeaders;
    if (!_keepAlive) {
        head += "connection: close\r\n";
    }
    head += "\r\n";
    _socket->write(head);
}

void SpeedServiceStandIn::Connection::sendText(int status, const QByteArray& body,
                                               const QByteArray& extraHeaders) {
    sendHead(status, body.size(), "content-type: text/plain\r\n" + extraHeaders);
    _socket->write(body);
}

// The answer is fully queued: the next request may be parsed, or the connection ends.
void SpeedServiceStandIn::Connection::finishAnswer() {
    if (!_keepAlive) {
        _phase = Phase::closing;
        _socket->disconnectFromHost();  // after what is queued has gone out
        return;
    }
    _phase = Phase::reading;
    http_parser_pause(&_parser, 0);
    // Queued, so that pipelined requests cannot make the stack grow.
    QMetaObject::invokeMethod(this, &Connection::parse, Qt::QueuedConnection);
}

// --- streaming a download -------------------------------------------------------------------

qint64 SpeedServiceStandIn::Connection::queuedBytes() const {
    return _socket->bytesToWrite() + _socket->encryptedBytesToWrite();
}

void SpeedServiceStandIn::Connection::pump() {
    while (_streamLeft > 0 && queuedBytes() < kHighWaterBytes) {
        const qint64 n = std::min(_streamLeft, kPieceBytes);
        // Shares the filler instead of copying it into the socket's buffer.
        _socket->write(QByteArray::fromRawData(_impl.filler.constData(), n));
        _streamLeft -= n;
        _impl.downloadBytesSent += n;
    }
    if (_streamLeft == 0) {
        endStream();
    }
}

void SpeedServiceStandIn::Connection::endStream() {
    if (!_streamIsCut) {
        finishAnswer();
    } else if (_behaviour.download == Behaviour::Download::stallAfter) {
        _phase = Phase::silent;
        onReadyRead();
    } else {
        _phase = Phase::breaking;
        waitThenReset(kBreakPollLimit);
    }
}

// Resets only once the peer has what was sent, so that it sees exactly the cut-off body.
void SpeedServiceStandIn::Connection::waitThenReset(int pollsLeft) {
    if (_phase != Phase::breaking) {
        return;
    }
    if (pollsLeft > 0 && (queuedBytes() > 0 || unacknowledgedBytes(_descriptor) > 0)) {
        QTimer::singleShot(kBreakPollMs, this, [this, pollsLeft] { waitThenReset(pollsLeft - 1); });
        return;
    }
    if (_behaviour.breakDelay.count() > 0 && !_breakDelayed) {
        _breakDelayed = true;
        QTimer::singleShot(_behaviour.breakDelay, this, [this] { waitThenReset(0); });
        return;
    }
    const linger reset{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(static_cast<int>(_descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    close();
}

// --- lifetime -------------------------------------------------------------------------------

void SpeedServiceStandIn::Connection::close() {
    if (_phase == Phase::closed) {
        return;
    }
    _phase = Phase::closed;
    _socket->abort();
    _impl.connectionClosed();
    deleteLater();
}

void SpeedServiceStandIn::Impl::accept(qintptr descriptor) {
    if (!options.congestion.isEmpty()) {
        setCongestionControl(descriptor, options.congestion);
    }
    auto* connection = new Connection(*this, descriptor, listener.get());
    if (!connection->isOpen()) {
        delete connection;
        return;
    }
    ++openConnections;
    emit owner.connectionCountChanged(openConnections);
}

// --- the service ----------------------------------------------------------------------------

SpeedServiceStandIn::SpeedServiceStandIn(Options options, Behaviour behaviour, QObject* parent)
    : QObject(parent),
      _impl(std::make_unique<Impl>(*this, std::move(options), std::move(behaviour))) {}

SpeedServiceStandIn::~SpeedServiceStandIn() = default;

void SpeedServiceStandIn::start() {
    if (_impl->listener) {
        throw std::runtime_error("speed stand-in: already started");
    }
    _impl->tls = serverTls(_impl->options.certFile, _impl->options.keyFile);
    _impl->listener = std::make_unique<Listener>(
        [impl = _impl.get()](qintptr descriptor) { impl->accept(descriptor); });
    if (!_impl->listener->listen(_impl->options.address, _impl->options.port)) {
        const QString why = _impl->listener->errorString();
        _impl->listener.reset();
        throw std::runtime_error("speed stand-in: cannot listen: " + why.toStdString());
    }
}

quint16 SpeedServiceStandIn::port() const {
    return _impl->listener ? _impl->listener->serverPort() : 0;
}

QString SpeedServiceStandIn::origin() const {
    const QHostAddress& address = _impl->options.address;
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + address.toString() + ']'
                             : address.toString();
    return QStringLiteral("https://%1:%2").arg(host).arg(port());
}

void SpeedServiceStandIn::setBehaviour(const Behaviour& behaviour) {
    _impl->behaviour = behaviour;
    _impl->probeAnswered = false;
}

int SpeedServiceStandIn::openConnections() const {
    return _impl->openConnections;
}

int SpeedServiceStandIn::probeRequests() const {
    return _impl->probeRequests;
}

int SpeedServiceStandIn::downloadRequests() const {
    return _impl->downloadRequests;
}

int SpeedServiceStandIn::uploadRequests() const {
    return _impl->uploadRequests;
}

int SpeedServiceStandIn::traceRequests() const {
    return _impl->traceRequests;
}

qint64 SpeedServiceStandIn::downloadBytesSent() const {
    return _impl->downloadBytesSent;
}

qint64 SpeedServiceStandIn::uploadBytesReceived() const {
    return _impl->uploadBytesReceived;
}

QList<RecordedRequest> SpeedServiceStandIn::requestHeads() const {
    return _impl->requestHeads;
}

}  // namespace tarvik::testing
