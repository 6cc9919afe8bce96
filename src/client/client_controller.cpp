#include "client/client_controller.h"

#include "client/client_log.h"
#include "client/run_failure_message.h"
#include "client/speed_test_runner.h"
#include "core/friendly_error.h"
#include "core/lan_addresses.h"
#include "core/network_identity.h"
#include "core/signal_flag.h"
#include "history/history_writer.h"
#include "measure/runner_lifecycle.h"
#include "net/errors.h"
#include "net/http_await.h"
#include "protocol/peer_text.h"
#include "protocol/wire_json.h"

#include <nlohmann/json.hpp>

#include <QCoroSignal>
#include <QThread>

#include <set>
#include <utility>

namespace tarvik {

namespace {

// The server's words for a refused result: the "error" member of its JSON answer, else the
// status.
QString refusalReason(int status, const QByteArray& body) {
    if (const std::optional<nlohmann::json> answer = parseWireJson(body);
        answer && answer->is_object()) {
        if (const auto error = answer->find("error");
            error != answer->end() && error->is_string()) {
            const QString text = peerText(QString::fromStdString(error->get<std::string>()), 200);
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    return QStringLiteral("it answered %1").arg(status);
}

// A host as the history keeps it: an IPv4 peer in its plain form, never ::ffff:a.b.c.d.
QString plainAddress(const QString& host) {
    return _canonicalHost(host);
}

}  // namespace

ClientController::ClientController(std::function<QString()> deviceName,
                                   std::unique_ptr<TarvikDiscovery> discovery,
                                   HistoryWriter& history, Options options, QObject* parent)
    : QObject(parent),
      _deviceName(std::move(deviceName)),
      _discovery(std::move(discovery)),
      _history(history),
      _options(std::move(options)) {
    if (!_options.runnerFactory) {
        _options.runnerFactory = [](const QString& baseUrl) {
            return std::make_unique<SpeedTestRunner>(baseUrl);
        };
    }
    if (!_options.networkIdentity) {
        _options.networkIdentity = &currentNetworkIdentity;
    }
    if (!_options.lanCandidates) {
        _options.lanCandidates = &detectLanIpv4Candidates;
    }
    connect(_discovery.get(), &TarvikDiscovery::changed, this, [this] {
        _maybeAutoSelect();
        _notify();
    });
    _maybeAutoSelect();
}

ClientController::~ClientController() {
    dispose();
}

QCoro::Task<> ClientController::startBrowsing() {
    const quint64 token = ++_browseToken;
    _setBrowseState(BrowseState::starting, {});
    try {
        co_await _discovery->start();
    } catch (const std::exception& error) {
        if (token == _browseToken) {
            _setBrowseState(BrowseState::unavailable, QString::fromUtf8(error.what()));
        }
        throw;
    }
    if (token == _browseToken) {
        _setBrowseState(BrowseState::browsing, {});
    }
}

QCoro::Task<> ClientController::stopBrowsing() {
    const quint64 token = ++_browseToken;
    co_await _discovery->stop();
    if (token == _browseToken) {
        _setBrowseState(BrowseState::stopped, {});
    }
}

void ClientController::_setBrowseState(BrowseState state, const QString& failure) {
    if (state == _browseState && failure == _browseFailure) {
        return;
    }
    _browseState = state;
    _browseFailure = failure;
    _notify();
}

void ClientController::select(const DiscoveredServer& server) {
    _selected = server;
    _notify();
}

void ClientController::_notify() {
    if (!_disposed) {
        emit changed();
    }
}

void ClientController::_maybeAutoSelect() {
    if (_selected) {
        return;
    }
    QList<DiscoveredServer> known;
    for (const auto& list : {_discovery->servers(), _manualServers}) {
        for (const DiscoveredServer& server : list) {
            if (!known.contains(server)) {
                known.append(server);
            }
        }
    }
    if (known.size() == 1) {
        _selected = known.first();
    }
}

ServerIdentity ClientController::_parseIdentity(const QByteArray& json) {
    return parseServerInfo(json);
}

QCoro::Task<ServerIdentity> ClientController::_fetchIdentity(const DiscoveredServer& server,
                                                             QPointer<HttpExchange>* inFlight) {
    const auto info = _http.start({.url = server.baseUrl() + QStringLiteral("/api/info"),
                                   .totalTimeout = _options.requestTimeout,
                                   .keepBody = true,
                                   .maxBodyBytes = kMaxWireJsonBytes});
    if (inFlight != nullptr) {
        *inFlight = info.get();
    }
    try {
        co_await waitForCompletion(*info);
    } catch (const ResponseTooLargeError&) {
        // Cut off before it could grow: a server that sends this much is not speaking our format.
        throw std::runtime_error(QStringLiteral("FormatException: the server's info answer is "
                                                "larger than %1 bytes")
                                     .arg(kMaxWireJsonBytes)
                                     .toStdString());
    }
    if (info->status() != 200) {
        throw std::runtime_error(
            QStringLiteral("Exception: Server responded %1").arg(info->status()).toStdString());
    }
    co_return _parseIdentity(info->body());
}

QCoro::Task<> ClientController::runTest() {
    if (!_selected || _phase == ClientPhase::testing) {
        co_return;
    }
    const quint64 token = ++_runToken;
    const QString deviceName = _deviceName();
    const DiscoveredServer server = *_selected;
    if (_runner != nullptr) {
        _runner->cancel();
    }
    _clearRun(ClientPhase::testing);

    std::optional<ServerIdentity> identity;
    try {
        identity = co_await _fetchIdentity(server, &_infoInFlight);
    } catch (...) {
        if (token == _runToken) {
            _phase = ClientPhase::error;
            _errorMessage = friendlyErrorMessage(std::current_exception());
            _errorDetail = failureText(std::current_exception());
            qCDebug(clientLog).noquote()
                << "ClientController: the server's info request failed:" << *_errorDetail;
            _notify();
        }
        co_return;
    }
    if (token != _runToken) {
        co_return;
    }
    _identity = identity;
    _notify();

    QStringList candidates;
    try {
        candidates = _options.lanCandidates();
    } catch (const std::exception& error) {
        qCDebug(clientLog).noquote()
            << "ClientController: own-address lookup failed:" << error.what();
    }
    const bool same = _options.sameHostPeer ? _options.sameHostPeer(server.host, candidates)
                                            : isSameHostPeer(server.host, candidates);

    SpeedTestRunner* runner = _options.runnerFactory(server.baseUrl()).release();
    if (_options.engineThread != nullptr) {
        runner->moveToThread(_options.engineThread);
    }
    _runner = runner;
    connect(runner, &SpeedTestRunner::progress, this,
            [this, token, server, same](const TestProgress& event) {
                _onProgress(token, event, server, same);
            });
    SignalFlag finished;
    connect(runner, &SpeedTestRunner::finished, &finished, &SignalFlag::raise);
    QMetaObject::invokeMethod(runner, &SpeedTestRunner::run, Qt::QueuedConnection);
    co_await finished.wait();
    if (_runner == runner) {
        _runner = nullptr;
    }
    runner->deleteLater();  // on its own thread, once nothing here refers to it any more
    if (token == _runToken && _toPost) {
        // Awaited, so a caller that ends when the run ends (the command line) hears the answer.
        const TestProgress done = *std::exchange(_toPost, std::nullopt);
        co_await _postResult(token, server, deviceName, done);
    }
}

void ClientController::_onProgress(quint64 token, const TestProgress& event,
                                   const DiscoveredServer& server, bool same) {
    if (token != _runToken || _disposed) {
        return;  // a superseded run: its runner has been cancelled
    }
    _lastEvent = event;
    _liveDownloadMbps = event.downloadMbps;
    _liveUploadMbps = event.uploadMbps;
    _liveProgress = event.progress;
    if (event.phase == TestPhase::done) {
        _result = event;
        _phase = ClientPhase::result;
        _sameHost = same;
        _notify();
        _writeHistory(event, same, server);
        _toPost = event;
    } else if (event.phase == TestPhase::error) {
        _result = event;
        _phase = ClientPhase::error;
        // The person reads what happened; the runner's own text stays for the log.
        _errorDetail = event.error.value_or(QString());
        _errorMessage = lanRunFailureMessage(*_errorDetail, event.failedPhase);
        qCDebug(clientLog).noquote()
            << "ClientController: test failed during"
            << testPhaseName(event.failedPhase.value_or(TestPhase::ping)) + u':' << *_errorDetail;
        _notify();
    } else {
        _notify();
    }
}

void ClientController::_writeHistory(const TestProgress& done, bool same,
                                     const DiscoveredServer& server) {
    std::optional<QString> networkId;
    try {
        networkId = _options.networkIdentity();
    } catch (const std::exception& error) {
        qCDebug(clientLog).noquote()
            << "ClientController: network identity lookup failed:" << error.what();
    }
    QString ownType = QStringLiteral("unknown");
    try {
        if (_options.networkTypeLookup) {
            ownType = _options.networkTypeLookup();
        }
    } catch (const std::exception& error) {
        qCDebug(clientLog).noquote()
            << "ClientController: network type lookup failed:" << error.what();
    }
    _history.write(
        NewLanResult{.direction = "sent",
                     .myRole = "client",
                     .peerName = _identity ? _identity->name : QStringLiteral("Unknown server"),
                     .peerKind = "app",
                     .dlMbps = done.downloadMbps,
                     .ulMbps = done.uploadMbps,
                     .pingMs = done.pingMs,
                     .jitterMs = done.jitterMs,
                     .networkType = _identity ? _identity->networkType : QStringLiteral("unknown"),
                     .networkId = networkId,
                     .sameHost = same,
                     .ownNetworkType = ownType,
                     .peerId = _identity ? _identity->id : std::nullopt,
                     .peerAddress = plainAddress(server.host)}
            .withLatency(done.latency, done.rpm),
        {.log = &clientLog,
         .failurePrefix = QStringLiteral("ClientController: history write failed:")});
}

QCoro::Task<> ClientController::_postResult(quint64 token, DiscoveredServer server,
                                            QString deviceName, TestProgress done) {
    TestResultRecord record{deviceName,    done.downloadMbps,     done.uploadMbps, done.pingMs,
                            done.jitterMs, QStringLiteral("app"), std::nullopt};
    if (_options.deviceId) {
        record.deviceId = _options.deviceId();
    }
    const auto post = _http.start({.method = "POST",
                                   .url = server.baseUrl() + QStringLiteral("/api/result"),
                                   .headers = {{"content-type", "application/json"}},
                                   .body = testResultJson(record),
                                   .totalTimeout = _options.requestTimeout,
                                   .keepBody = true,
                                   .maxBodyBytes = kMaxWireJsonBytes});
    std::optional<QString> why;
    try {
        co_await waitForCompletion(*post);
        if (post->status() != 200) {
            why = refusalReason(post->status(), post->body());
        }
    } catch (const std::exception& error) {
        // The result is this device's record first; the server's copy is best effort, but the
        // person should know it is missing there.
        why = QString::fromUtf8(error.what());
    }
    if (why && token == _runToken && !_disposed) {
        _resultNotRecorded = QStringLiteral("The server did not record this result: ") + *why;
        qCDebug(clientLog).noquote() << "ClientController:" << *_resultNotRecorded;
        _notify();
    }
}

void ClientController::_abandonRun() {
    ++_runToken;
    if (_infoInFlight) {
        _infoInFlight->abort();
    }
    if (_runner != nullptr) {
        _runner->cancel();
        _runner = nullptr;  // deleted by its finished() handler
    }
}

void ClientController::cancelTest() {
    if (_phase != ClientPhase::testing) {
        return;
    }
    _abandonRun();
    _resetToBrowsing();
}

void ClientController::backToBrowsing() {
    _abandonRun();
    _resetToBrowsing();
}

void ClientController::_resetToBrowsing() {
    _clearRun(ClientPhase::browsing);
}

void ClientController::_clearRun(ClientPhase phase) {
    _phase = phase;
    _liveDownloadMbps = _liveUploadMbps = _liveProgress = 0;
    _result.reset();
    _errorMessage.reset();
    _errorDetail.reset();
    _identity.reset();
    _sameHost = false;
    _lastEvent.reset();
    _resultNotRecorded.reset();
    _toPost.reset();
    _notify();
}

QCoro::Task<bool> ClientController::addManualServer(QString host, quint16 port) {
    const DiscoveredServer provisional{QString(), QString(), host, port};
    const quint64 generation = _probeGeneration;
    ServerIdentity identity;
    try {
        QPointer<HttpExchange> request;
        // Starts at once and names its request before the first wait.
        QCoro::Task<ServerIdentity> probe = _fetchIdentity(provisional, &request);
        _probesInFlight.removeAll(nullptr);
        _probesInFlight.append(request);
        identity = co_await std::move(probe);
    } catch (const std::exception&) {
        co_return false;
    }
    if (generation != _probeGeneration) {
        co_return false;
    }
    const DiscoveredServer server{identity.name, identity.model, host, port};
    if (!_manualServers.contains(server)) {
        _manualServers.append(server);
    }
    _selected = server;
    _notify();
    co_return true;
}

void ClientController::abandonManualProbes() {
    ++_probeGeneration;
    // Taken out first: aborting answers the probe, which may start another.
    const QList<QPointer<HttpExchange>> probes = std::exchange(_probesInFlight, {});
    for (const QPointer<HttpExchange>& probe : probes) {
        if (probe) {
            probe->abort();
        }
    }
}

void ClientController::dispose() {
    if (_disposed) {
        return;
    }
    _disposed = true;
    _abandonRun();
    disconnect(_discovery.get(), nullptr, this, nullptr);
    _http.close();
}

}  // namespace tarvik
