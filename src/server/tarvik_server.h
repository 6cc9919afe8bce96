#pragma once

#include "protocol/wire_json.h"
#include "server/asset_loader.h"
#include "server/busy_guard.h"
#include "server/connection_pool.h"
#include "server/http_connection.h"
#include "server/result_rate_cap.h"

#include <QObject>

#include <memory>
#include <optional>

class QTcpServer;

namespace tarvik {

class ProtocolHandlers;

// The HTTP test server: listens on the first free port of its range on every interface, IPv6
// and IPv4, hands measurement requests to the protocol handlers, serves the web test page, and
// lets one client at a time use the bandwidth endpoints.
class TarvikServer : public QObject, private HttpRequestHandler {
    Q_OBJECT
public:
    struct Settings {
        quint16 firstPort = 52520;
        quint16 lastPort = 52525;
        BusyGuard::Clock clock = std::chrono::steady_clock::now;
        std::chrono::milliseconds busyTimeout = std::chrono::seconds(10);
        qint64 busyRenewalBytes = BusyGuard::Limits{}.renewalBytes;
        std::chrono::milliseconds busyMaxHold = BusyGuard::Limits{}.maxHold;
        AssetLoader assetLoader = bundleAssetLoader;
        HttpConnection::Limits limits;
        qsizetype maxResultBytes = kMaxWireJsonBytes;
        // Results one address (an IPv6 /64) may leave in an hour.
        int resultsPerHour = ResultRateCap::kPerHour;
        // Connections held at once, from one address and in all: a test needs a handful, so
        // one greedy or hostile peer cannot take every socket from the others.
        int maxConnectionsPerPeer = 32;
        int maxConnections = 256;
        // When full, a connection with no request for this long is closed to make room for a
        // new one (never one of the address that holds the server).
        std::chrono::milliseconds idleEvictableAfter = std::chrono::seconds(5);
        // Told of every request head as it arrives (a log, a test's eyes).
        std::function<void(const HttpRequest&, const QString& clientIp)> onRequest;
    };

    explicit TarvikServer(std::unique_ptr<ProtocolHandlers> handlers, QObject* parent = nullptr);
    TarvikServer(std::unique_ptr<ProtocolHandlers> handlers, Settings settings,
                 QObject* parent = nullptr);
    ~TarvikServer() override;

    // Listens and answers the port; when already listening, answers that port. Throws a
    // StateError naming the range when no port of it is free.
    quint16 start();
    // Closes the listener and cuts every open connection. Stopping a stopped server does nothing.
    void stop();

    std::optional<quint16> port() const;
    const BusyGuard& busyGuard() const { return _guard; }
    int openConnectionCount() const { return _connections.count(); }

signals:
    void openConnectionCountChanged(int count);

private:
    Plan plan(const HttpRequest& request, const QString& clientIp) override;
    HttpResponse respond(const HttpRequest& request, const QString& clientIp,
                         const QByteArray& body) override;

    static bool _isGuarded(const HttpRequest& request);
    HttpResponse _static(const HttpRequest& request) const;
    HttpResponse _asset(const QString& path, const QByteArray& contentType) const;

    std::unique_ptr<ProtocolHandlers> _handlers;
    const Settings _settings;
    BusyGuard _guard;
    ResultRateCap _rateCap;
    ConnectionPool _connections;
    std::unique_ptr<QTcpServer> _listener;
};

}  // namespace tarvik
