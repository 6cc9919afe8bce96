#include "server/tarvik_server.h"

#include "net/errors.h"
#include "protocol/server_handlers.h"

#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tarvik {

namespace {

// Hands each accepted descriptor to the server as it is, without a QTcpSocket around it: the
// connection does its own reading and writing.
class DescriptorListener : public QTcpServer {
public:
    explicit DescriptorListener(std::function<void(qintptr)> onAccepted)
        : _onAccepted(std::move(onAccepted)) {}

protected:
    void incomingConnection(qintptr descriptor) override { _onAccepted(descriptor); }

private:
    std::function<void(qintptr)> _onAccepted;
};

// Binds and listens `fd`, or closes it and throws with the operating system's own words.
void bindAndListen(int fd, const sockaddr* address, socklen_t length, quint16 port) {
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, address, length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        throw SocketError::fromErrno(
            QStringLiteral("Failed to create server socket (port %1)").arg(port), err);
    }
}

// A listening socket on every interface, IPv6 and IPv4 alike: one dual-stack socket, whose IPv4
// clients arrive as ::ffff:a.b.c.d (the connection reads them in their plain form). On a machine
// without IPv6, IPv4 alone. Bound by hand so that a taken port reports the operating system's
// own words.
int listenOnAnyAddress(quint16 port) {
    if (const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); fd >= 0) {
        const int no = 0;
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no) == 0) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = in6addr_any;
            bindAndListen(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address, port);
            return fd;
        }
        ::close(fd);  // IPv6 only, by the system's rule: IPv4 clients need a socket of their own
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw SocketError::fromErrno(QStringLiteral("Failed to create server socket"), errno);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bindAndListen(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address, port);
    return fd;
}

}  // namespace

TarvikServer::TarvikServer(std::unique_ptr<ProtocolHandlers> handlers, QObject* parent)
    : TarvikServer(std::move(handlers), Settings{}, parent) {}

TarvikServer::TarvikServer(std::unique_ptr<ProtocolHandlers> handlers, Settings settings,
                           QObject* parent)
    : QObject(parent),
      _handlers(std::move(handlers)),
      _settings(std::move(settings)),
      _guard(_settings.clock, BusyGuard::Limits{.idleTimeout = _settings.busyTimeout,
                                                .renewalBytes = _settings.busyRenewalBytes,
                                                .maxHold = _settings.busyMaxHold}),
      _rateCap(_settings.clock, _settings.resultsPerHour),
      _connections(
          *this, _settings.limits,
          ConnectionPool::Limits{.maxConnections = _settings.maxConnections,
                                 .maxPerAddress = _settings.maxConnectionsPerPeer,
                                 .evictableAfter = _settings.idleEvictableAfter},
          [this](const QString& address) { return _guard.ownerIp() == address; }, this) {
    connect(&_connections, &ConnectionPool::countChanged, this,
            &TarvikServer::openConnectionCountChanged);
    // Only the client of the latest test, once, and within its hourly cap.
    _handlers->setResultGate([this](const QString& clientIp) -> std::optional<QString> {
        if (!_guard.mayPostResult(clientIp)) {
            return QStringLiteral("no test to record");
        }
        // The post ends the client's test either way, so the next client need not wait.
        _guard.resultPosted(clientIp);
        if (!_rateCap.take(clientIp)) {
            return QStringLiteral("too many results from this address");
        }
        return std::nullopt;
    });
}

TarvikServer::~TarvikServer() {
    stop();
}

quint16 TarvikServer::start() {
    if (_listener) {
        return _listener->serverPort();
    }
    std::optional<SocketError> lastError;
    for (int port = _settings.firstPort; port <= _settings.lastPort; ++port) {
        int fd = -1;
        try {
            fd = listenOnAnyAddress(static_cast<quint16>(port));
        } catch (const SocketError& error) {
            lastError = error;
            continue;
        }
        auto listener = std::make_unique<DescriptorListener>(
            [this](qintptr descriptor) { _connections.accept(descriptor); });
        if (!listener->setSocketDescriptor(fd)) {
            ::close(fd);
            throw StateError(QStringLiteral("TarvikServer: could not listen: ") +
                             listener->errorString());
        }
        _listener = std::move(listener);
        return _listener->serverPort();
    }
    throw StateError(QStringLiteral("TarvikServer: no free port in %1-%2 (%3)")
                         .arg(_settings.firstPort)
                         .arg(_settings.lastPort)
                         .arg(lastError ? QString::fromUtf8(lastError->what()) : QString()));
}

void TarvikServer::stop() {
    if (_listener) {
        _listener->close();
        _listener.reset();
    }
    _connections.closeAll();
}

std::optional<quint16> TarvikServer::port() const {
    if (!_listener) {
        return std::nullopt;
    }
    return _listener->serverPort();
}

bool TarvikServer::_isGuarded(const HttpRequest& request) {
    return request.path == QLatin1String("api/garbage") ||
           (request.path == QLatin1String("api/empty") && request.method == "POST");
}

HttpRequestHandler::Plan TarvikServer::plan(const HttpRequest& request, const QString& clientIp) {
    if (_settings.onRequest) {
        _settings.onRequest(request, clientIp);
    }
    if (_isGuarded(request)) {
        if (!_guard.tryAcquire(clientIp)) {
            return Plan{HttpResponse::json(409, QByteArrayLiteral("{\"error\":\"busy\"}")),
                        std::nullopt,
                        {}};
        }
        // Only data that crossed the link renews the hold: what arrived of an upload, what the
        // client acknowledged of a download (a slow link's download is queued far ahead of it).
        Plan plan;
        if (request.method == "POST") {
            plan.onBodyBytes = [this, clientIp](qsizetype n) { _guard.touch(clientIp, n); };
        }
        plan.onBytesDelivered = [this, clientIp](qint64 n) { _guard.touch(clientIp, n); };
        return plan;
    }
    Plan plan;
    if (request.path == QLatin1String("api/result")) {
        plan.keepBodyUpTo = _settings.maxResultBytes;
    }
    return plan;
}

HttpResponse TarvikServer::respond(const HttpRequest& request, const QString& clientIp,
                                   const QByteArray& body) {
    if (_isGuarded(request)) {
        return _handlers->_route(request, body);
    }
    if (request.path.startsWith(QLatin1String("api/"))) {
        HttpRequest withPeer = request;
        withPeer.context.insert(ProtocolHandlers::kClientIpKey, clientIp);
        return _handlers->_route(withPeer, body);
    }
    return _static(request);
}

HttpResponse TarvikServer::_static(const HttpRequest& request) const {
    if (request.path.isEmpty() || request.path == QLatin1String("index.html")) {
        return _asset(QStringLiteral("assets/web/index.html"),
                      QByteArrayLiteral("text/html; charset=utf-8"));
    }
    if (request.path == QLatin1String("tarvik-engine.js")) {
        return _asset(QStringLiteral("assets/web/tarvik-engine.js"),
                      QByteArrayLiteral("application/javascript; charset=utf-8"));
    }
    return HttpResponse::text(404, QByteArrayLiteral("not found"));
}

HttpResponse TarvikServer::_asset(const QString& path, const QByteArray& contentType) const {
    const std::optional<QByteArray> bytes = _settings.assetLoader(path);
    if (!bytes) {
        return HttpResponse::text(404, QByteArrayLiteral("asset unavailable: ") + path.toUtf8());
    }
    // Cross-origin isolation: a browser then gives the page its fine-grained clock (a few
    // microseconds instead of 0.1 ms steps), which the ping's jitter needs. The page loads only
    // its own script and this server's /api, all same-origin, so require-corp blocks nothing.
    // Browsers honour these only in a secure context (https, or localhost/127.0.0.1); over
    // plain http on a LAN address they are ignored and the page keeps the coarse clock.
    return HttpResponse::text(
        200, *bytes,
        {{QByteArrayLiteral("content-type"), contentType},
         {QByteArrayLiteral("cache-control"), QByteArrayLiteral("no-store")},
         {QByteArrayLiteral("cross-origin-opener-policy"), QByteArrayLiteral("same-origin")},
         {QByteArrayLiteral("cross-origin-embedder-policy"), QByteArrayLiteral("require-corp")}});
}

}  // namespace tarvik
