#include "cli/metrics_endpoint.h"

#include "cli/command_line.h"
#include "cli/metrics_text.h"
#include "net/errors.h"
#include "server/connection_pool.h"

#include <QRegularExpression>
#include <QTcpServer>

#include <functional>

namespace tarvik {

namespace {

// Scrapers are few and come back at each interval: a handful of connections is plenty, an idle
// one is closed soon, and when they are all taken the one idle the longest makes room for a new
// one (a scrape is answered at once, so it is idle all but a moment).
constexpr ConnectionPool::Limits kPoolLimits{
    .maxConnections = 16, .maxPerAddress = 4, .evictableAfter = std::chrono::milliseconds(0)};
constexpr auto kIdleTimeout = std::chrono::seconds(5);

class Listener : public QTcpServer {
public:
    explicit Listener(std::function<void(qintptr)> onAccepted)
        : _onAccepted(std::move(onAccepted)) {}

protected:
    void incomingConnection(qintptr descriptor) override { _onAccepted(descriptor); }

private:
    std::function<void(qintptr)> _onAccepted;
};

}  // namespace

// The listener and its connections, on the endpoint's thread.
class MetricsServer : public QObject, private HttpRequestHandler {
public:
    explicit MetricsServer(std::function<QByteArray()> text)
        : _text(std::move(text)),
          _connections(*this, HttpConnection::Limits{.idleTimeout = kIdleTimeout}, kPoolLimits, {},
                       this) {}
    ~MetricsServer() override { stop(); }

    QString listen(const QHostAddress& host, quint16 port) {
        _listener = std::make_unique<Listener>([this](qintptr d) { _connections.accept(d); });
        // "::" takes IPv4 clients too, as people expect of it; Qt's AnyIPv6 alone would not.
        const QHostAddress where =
            host == QHostAddress(QHostAddress::AnyIPv6) ? QHostAddress(QHostAddress::Any) : host;
        if (!_listener->listen(where, port)) {
            const QString error = _listener->errorString();
            _listener.reset();
            return error;
        }
        return QString();
    }
    quint16 port() const { return _listener ? _listener->serverPort() : 0; }

    void stop() {
        _listener.reset();
        _connections.closeAll();
    }

private:
    Plan plan(const HttpRequest&, const QString&) override {
        return Plan{.keepBodyUpTo = 0};  // a scrape has no body; one that does is refused
    }

    HttpResponse respond(const HttpRequest& request, const QString&, const QByteArray&) override {
        if (request.path != QLatin1String("metrics")) {
            return HttpResponse::text(404, QByteArrayLiteral("Not found: try /metrics\n"));
        }
        // HEAD gets the head a GET would (the connection leaves out the body).
        if (request.method != "GET" && request.method != "HEAD") {
            return HttpResponse::text(
                405, QByteArrayLiteral("Only GET and HEAD are allowed here\n"),
                {{QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD")}});
        }
        HttpResponse response;
        response.status = 200;
        response.headers = {{QByteArrayLiteral("Content-Type"), MetricsText::contentType()}};
        response.body = _text();
        return response;
    }

    const std::function<QByteArray()> _text;
    ConnectionPool _connections;
    std::unique_ptr<Listener> _listener;
};

MetricsEndpoint::Address MetricsEndpoint::parseAddress(const QString& value) {
    static const QRegularExpression form(
        QStringLiteral("^(?:(\\[[0-9A-Fa-f:.]+\\]|(?:\\d{1,3}\\.){3}\\d{1,3}):)?(\\d{1,5})$"));
    const QRegularExpressionMatch m = form.match(value.trimmed());
    const int port = m.hasMatch() ? m.captured(2).toInt() : 0;
    QString host = m.captured(1);
    if (host.startsWith(u'[')) {
        host = host.mid(1, host.size() - 2);
    }
    const QHostAddress address(host.isEmpty() ? QStringLiteral("127.0.0.1") : host);
    if (port < 1 || port > 65535 || address.isNull()) {
        throw UsageError(QStringLiteral(
            "--metrics takes [ADDRESS:]PORT, like 9464, 0.0.0.0:9464 or [::1]:9464"));
    }
    return Address{address, static_cast<quint16>(port)};
}

MetricsEndpoint::MetricsEndpoint() {
    _thread.setObjectName(QStringLiteral("tarvik-metrics"));
}

MetricsEndpoint::~MetricsEndpoint() {
    if (_server != nullptr) {
        // Sockets and timers end on the thread they live on.
        QMetaObject::invokeMethod(
            _server, [server = _server] { delete server; }, Qt::BlockingQueuedConnection);
        _server = nullptr;
    }
    _thread.quit();
    _thread.wait();
}

quint16 MetricsEndpoint::start(const Address& address) {
    _thread.start();
    auto server = std::make_unique<MetricsServer>([this] { return _current(); });
    server->moveToThread(&_thread);
    _server = server.release();
    QString error;
    quint16 port = 0;
    QMetaObject::invokeMethod(
        _server,
        [&] {
            error = _server->listen(address.host, address.port);
            port = _server->port();
        },
        Qt::BlockingQueuedConnection);
    if (!error.isEmpty()) {
        const QString where = address.host.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QStringLiteral("[%1]:%2")
                                  : QStringLiteral("%1:%2");
        throw StateError(QStringLiteral("cannot serve metrics on ") +
                         where.arg(address.host.toString()).arg(address.port) +
                         QStringLiteral(": ") + error);
    }
    return port;
}

void MetricsEndpoint::publish(const QByteArray& text) {
    const QMutexLocker lock(&_mutex);
    _text = text;
}

QByteArray MetricsEndpoint::_current() const {
    const QMutexLocker lock(&_mutex);
    return _text;
}

}  // namespace tarvik
