#pragma once

#include "core/serial_chain.h"
#include "platform/connectivity.h"
#include "protocol/measurement.h"
#include "server/server_state.h"
#include "server/tarvik_advertiser.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tarvik {

class HistoryWriter;
class ProtocolHandlers;
class TarvikServer;

// How a ServerController is wired; the program uses the defaults.
struct ServerControllerOptions {
    using ServerFactory =
        std::function<std::unique_ptr<TarvikServer>(std::unique_ptr<ProtocolHandlers>)>;
    QThread* engineThread = nullptr;                  // where the server runs; none: this thread
    ServerFactory serverFactory;                      // default: a TarvikServer on 52520-52525
    std::function<QStringList()> lanCandidates;       // default: this machine's
    std::function<QStringList()> ownIpv6Addresses;    // default: this machine's
    std::function<ConnectivityKinds()> connectivity;  // default: unknown network type
    std::chrono::milliseconds busyPollInterval = std::chrono::seconds(1);
    // This installation's device id, given in /api/info and the announcement; none: no id.
    std::function<QString()> deviceId;
};

// Runs this device's LAN test server as one service: the HTTP server on the engine thread, its
// addresses and network identity, the mDNS announcement, who is testing, and the results that
// clients post, each of which it also hands to the history writer (never written on this
// thread: a busy history file must not hold up the next client). Lives on the UI thread.
class ServerController : public QObject {
    Q_OBJECT
public:
    using Options = ServerControllerOptions;
    using ServerFactory = ServerControllerOptions::ServerFactory;

    static constexpr int kMaxRecentResults = 50;

    ServerController(std::function<QString()> deviceName, HistoryWriter& history,
                     TarvikAdvertiser::RegisterFn registerService, Options options = {},
                     QObject* parent = nullptr);
    ~ServerController() override;

    QCoro::Task<> start();
    QCoro::Task<> stop();

    ServerState state() const { return _state; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    std::optional<quint16> port() const { return _port; }
    const std::optional<QString>& selectedLanIp() const { return _selectedLanIp; }
    QStringList lanCandidates() const { return _candidates; }
    const QString& networkType() const { return _networkType; }
    const std::optional<QString>& networkId() const { return _networkId; }
    const QList<TestResultRecord>& recentResults() const { return _recentResults; }
    const std::optional<QString>& busyOwnerIp() const { return _busyOwner; }
    bool advertising() const { return _advertiser.advertising(); }
    QString announcedName() const { return _advertiser.announcedName(); }
    // Why the running server is not announced; empty when it is, or when it is not running.
    const QString& advertiseFailure() const { return _advertiseFailure; }

    // "http://ADDRESS:PORT" of the selected address while running; none otherwise.
    std::optional<QString> serverUrl() const;
    // Picks one of the candidates for the URL; anything else is ignored.
    void selectLanIp(const QString& address);
    bool isSameHostResult(const TestResultRecord& record) const;
    // No notifications after this; the server keeps running until stopped.
    void dispose();

signals:
    void changed();

private:
    QCoro::Task<> _doStart();
    QCoro::Task<> _doStop();
    QCoro::Task<> _stopServer();
    void _onResult(const TestResultRecord& record);
    void _writeHistory(const TestResultRecord& record);
    bool _isSameHost(const std::optional<QString>& peer) const;
    void _startBusyPolling();
    QCoro::Task<> _pollBusyOwner();
    void _notify();

    struct LaterDelete {
        void operator()(QObject* object) const;
    };

    const std::function<QString()> _deviceName;
    HistoryWriter& _history;
    Options _options;
    TarvikAdvertiser _advertiser;
    QString _advertiseFailure;
    SerialChain _chain;

    ServerState _state = ServerState::idle;
    std::optional<QString> _errorMessage;
    std::optional<quint16> _port;
    QStringList _candidates;
    std::optional<QString> _selectedLanIp;
    std::optional<QString> _preferredLanIp;
    QStringList _sameHostAddresses;
    QString _networkType = QStringLiteral("unknown");
    std::optional<QString> _networkId;
    QList<TestResultRecord> _recentResults;
    std::optional<QString> _busyOwner;
    QTimer _busyPoll;
    bool _polling = false;
    bool _disposed = false;
    std::unique_ptr<TarvikServer, LaterDelete> _server;
};

}  // namespace tarvik
