#include "server/server_controller.h"

#include "core/friendly_error.h"
#include "core/host_os.h"
#include "core/lan_addresses.h"
#include "core/network_identity.h"
#include "core/network_type.h"
#include "core/thread_call.h"
#include "history/history_writer.h"
#include "protocol/server_handlers.h"
#include "server/server_log.h"
#include "server/tarvik_server.h"

#include <QThread>

namespace tarvik {

void ServerController::LaterDelete::operator()(QObject* object) const {
    object->deleteLater();
}

ServerController::ServerController(std::function<QString()> deviceName, HistoryWriter& history,
                                   TarvikAdvertiser::RegisterFn registerService, Options options,
                                   QObject* parent)
    : QObject(parent),
      _deviceName(std::move(deviceName)),
      _history(history),
      _options(std::move(options)),
      _advertiser(std::move(registerService)) {
    if (!_options.serverFactory) {
        _options.serverFactory = [](std::unique_ptr<ProtocolHandlers> handlers) {
            return std::make_unique<TarvikServer>(std::move(handlers));
        };
    }
    if (!_options.lanCandidates) {
        _options.lanCandidates = &detectLanIpv4Candidates;
    }
    if (!_options.ownIpv6Addresses) {
        _options.ownIpv6Addresses = &detectOwnIpv6Addresses;
    }
    _busyPoll.setInterval(_options.busyPollInterval);
    connect(&_busyPoll, &QTimer::timeout, this, [this] {
        if (!_polling) {
            _pollBusyOwner();
        }
    });
}

ServerController::~ServerController() {
    _disposed = true;
    _busyPoll.stop();
    if (_server) {
        // Cut the server before this object goes, so no result is posted to it afterwards.
        TarvikServer* server = _server.get();
        const bool elsewhere =
            server->thread() != QThread::currentThread() && server->thread()->isRunning();
        QMetaObject::invokeMethod(
            server, [server] { server->stop(); },
            elsewhere ? Qt::BlockingQueuedConnection : Qt::DirectConnection);
    }
}

QCoro::Task<> ServerController::start() {
    return _chain.run([this]() { return _doStart(); });
}

QCoro::Task<> ServerController::stop() {
    return _chain.run([this]() { return _doStop(); });
}

std::optional<QString> ServerController::serverUrl() const {
    if (!_selectedLanIp || !_port) {
        return std::nullopt;
    }
    return QStringLiteral("http://%1:%2").arg(*_selectedLanIp).arg(*_port);
}

void ServerController::selectLanIp(const QString& address) {
    if (!_candidates.contains(address)) {
        return;
    }
    _preferredLanIp = address;
    _selectedLanIp = address;
    _notify();
}

bool ServerController::isSameHostResult(const TestResultRecord& record) const {
    return _isSameHost(record.peerIp);
}

bool ServerController::_isSameHost(const std::optional<QString>& peer) const {
    return isSameHostPeer(peer, _sameHostAddresses);
}

void ServerController::dispose() {
    _disposed = true;
    _busyPoll.stop();
}

void ServerController::_notify() {
    if (!_disposed) {
        emit changed();
    }
}

QCoro::Task<> ServerController::_doStart() {
    if (_state == ServerState::running) {
        co_return;
    }
    _state = ServerState::starting;
    _errorMessage.reset();
    _notify();
    try {
        const QString name = _deviceName();
        try {
            _networkType = _options.connectivity ? networkTypeWord(_options.connectivity())
                                                 : QStringLiteral("unknown");
        } catch (const std::exception&) {
            _networkType = QStringLiteral("unknown");
        }
        // The addresses are found before the server starts so that the handlers, which run on
        // the engine thread, get a fixed copy to answer "same_host" from.
        const QStringList candidates = _options.lanCandidates();
        // A client on this machine may come over any of its addresses, IPv6 ones included.
        const QStringList ownAddresses = candidates + _options.ownIpv6Addresses();
        ServerIdentity identity{name, hostOsIdentifier(), _networkType};
        if (_options.deviceId) {
            identity.id = _options.deviceId();
        }
        auto handlers = std::make_unique<ProtocolHandlers>(
            [identity] { return identity; },
            [this](const TestResultRecord& record) {
                QMetaObject::invokeMethod(
                    this, [this, record] { _onResult(record); }, Qt::QueuedConnection);
            },
            [ownAddresses](const std::optional<QString>& peer) {
                return isSameHostPeer(peer, ownAddresses);
            });
        _server.reset(_options.serverFactory(std::move(handlers)).release());
        if (_options.engineThread != nullptr) {
            _server->moveToThread(_options.engineThread);
        }
        TarvikServer* server = _server.get();
        _port = co_await runOn(server, [server] { return server->start(); });

        _candidates = candidates;
        if (_preferredLanIp && _candidates.contains(*_preferredLanIp)) {
            _selectedLanIp = _preferredLanIp;
        } else {
            _selectedLanIp =
                _candidates.isEmpty() ? std::nullopt : std::optional<QString>(_candidates.first());
        }
        _networkId = networkIdentityForIpv4(_selectedLanIp);
        _sameHostAddresses = ownAddresses;
        _advertiseFailure.clear();
        try {
            co_await _advertiser.start(name, *_port, identity.id);
        } catch (const std::exception& error) {
            _advertiseFailure = QString::fromUtf8(error.what());
            qCDebug(serverLog) << "ServerController: running without mDNS:" << error.what();
        }
        _state = ServerState::running;
        _startBusyPolling();
    } catch (...) {
        _errorMessage = friendlyErrorMessage(std::current_exception());
        _state = ServerState::error;
    }
    if (_state == ServerState::error) {
        co_await _stopServer();  // nothing keeps listening after a failed start
    }
    _notify();
}

QCoro::Task<> ServerController::_stopServer() {
    if (_server) {
        TarvikServer* server = _server.get();
        co_await runOn(server, [server] { server->stop(); });
        _server.reset();
    }
    _port.reset();
}

QCoro::Task<> ServerController::_doStop() {
    if (_state == ServerState::idle) {
        co_return;
    }
    _busyPoll.stop();
    try {
        co_await _advertiser.stop();
    } catch (const std::exception& error) {
        qCDebug(serverLog) << "ServerController: mDNS unregistration failed:" << error.what();
    }
    co_await _stopServer();
    _busyOwner.reset();
    _state = ServerState::idle;
    _advertiseFailure.clear();
    _candidates.clear();
    _notify();
}

void ServerController::_startBusyPolling() {
    if (_disposed) {
        return;
    }
    _busyPoll.start();
}

QCoro::Task<> ServerController::_pollBusyOwner() {
    if (!_server) {
        co_return;
    }
    _polling = true;
    TarvikServer* server = _server.get();
    const std::optional<QString> owner =
        co_await runOn(server, [server] { return server->busyGuard().ownerIp(); });
    _polling = false;
    if (owner != _busyOwner) {
        _busyOwner = owner;
        _notify();
    }
}

void ServerController::_onResult(const TestResultRecord& record) {
    if (_state != ServerState::running) {
        return;  // posted during a start or after a stop
    }
    _recentResults.prepend(record);
    if (_recentResults.size() > kMaxRecentResults) {
        _recentResults.removeLast();
    }
    _writeHistory(record);
    _notify();
}

void ServerController::_writeHistory(const TestResultRecord& record) {
    _history.write({.direction = "received",
                    .myRole = "server",
                    .peerName = record.deviceName,
                    .peerKind = record.clientKind,
                    .dlMbps = record.dlMbps,
                    .ulMbps = record.ulMbps,
                    .pingMs = record.pingMs,
                    .jitterMs = record.jitterMs,
                    .networkType = _networkType,
                    .networkId = _networkId,
                    .sameHost = _isSameHost(record.peerIp),
                    .ownNetworkType = _networkType,
                    .peerId = record.deviceId,
                    .peerAddress = record.peerIp ? std::optional(_canonicalHost(*record.peerIp))
                                                 : std::nullopt},
                   {.log = &serverLog,
                    .failurePrefix = QStringLiteral("ServerController: history write failed:")});
}

}  // namespace tarvik
