#pragma once

#include "client/discovered_server.h"
#include "client/tarvik_discovery.h"
#include "client/test_progress.h"
#include "net/http_client.h"
#include "protocol/measurement.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tarvik {

class HistoryWriter;
class SpeedTestRunner;

enum class ClientPhase { browsing, testing, result, error };
// Where the search for announced servers stands.
enum class BrowseState { stopped, starting, browsing, unavailable };

// How a ClientController is wired; the program uses the defaults.
struct ClientControllerOptions {
    using RunnerFactory = std::function<std::unique_ptr<SpeedTestRunner>(const QString& baseUrl)>;
    QThread* engineThread = nullptr;  // where runners run; none: this thread
    RunnerFactory runnerFactory;      // default: a runner with the standard settings
    std::function<std::optional<QString>()> networkIdentity;  // default: this machine's
    // This machine's own link type ("ethernet", "wifi", …), kept with each row; may throw:
    // "unknown". Default "unknown".
    std::function<QString()> networkTypeLookup;
    std::function<QStringList()> lanCandidates;  // default: this machine's
    // Whether a server host is this machine, given its own addresses; default: isSameHostPeer.
    std::function<bool(const QString& host, const QStringList& own)> sameHostPeer;
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(3);
    // This installation's device id, sent with each posted result; none: no id is sent.
    std::function<QString()> deviceId;
};

// The client side of a LAN test as the screens see it: servers found or typed in, the one
// chosen, one run at a time on the engine thread, its live figures and outcome, the history row
// and the result posted back. A run token cuts off every run that a newer action superseded.
class ClientController : public QObject {
    Q_OBJECT
public:
    using Options = ClientControllerOptions;
    using RunnerFactory = ClientControllerOptions::RunnerFactory;

    ClientController(std::function<QString()> deviceName,
                     std::unique_ptr<TarvikDiscovery> discovery, HistoryWriter& history,
                     Options options = {}, QObject* parent = nullptr);
    ~ClientController() override;

    QCoro::Task<> startBrowsing();
    QCoro::Task<> stopBrowsing();
    void select(const DiscoveredServer& server);
    QCoro::Task<> runTest();
    void cancelTest();
    void backToBrowsing();
    QCoro::Task<bool> addManualServer(QString host, quint16 port);
    // Cuts the probes of addManualServer that are still running: they answer false and add
    // nothing.
    void abandonManualProbes();
    void dispose();

    TarvikDiscovery& discovery() const { return *_discovery; }
    BrowseState browseState() const { return _browseState; }
    // Why the last start of browsing failed, while browseState() is unavailable.
    const QString& browseFailure() const { return _browseFailure; }
    const QList<DiscoveredServer>& manualServers() const { return _manualServers; }
    const std::optional<DiscoveredServer>& selected() const { return _selected; }
    ClientPhase phase() const { return _phase; }
    double liveDownloadMbps() const { return _liveDownloadMbps; }
    double liveUploadMbps() const { return _liveUploadMbps; }
    double liveProgress() const { return _liveProgress; }
    const std::optional<TestProgress>& result() const { return _result; }
    // What the person reads about the failed run.
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    // The failure's own text ("Exception: download returned HTTP 409"), for logs and --json.
    const std::optional<QString>& errorDetail() const { return _errorDetail; }
    const std::optional<ServerIdentity>& identity() const { return _identity; }
    bool sameHost() const { return _sameHost; }
    // Why the server did not record the last result ("The server did not record this result:
    // ..."); none while it is being posted or when it was recorded.
    const std::optional<QString>& resultNotRecorded() const { return _resultNotRecorded; }
    // The newest event of the current run, for headless callers that print the phase.
    const std::optional<TestProgress>& lastEvent() const { return _lastEvent; }

    static ServerIdentity _parseIdentity(const QByteArray& json);

signals:
    void changed();

private:
    // `inFlight`, when given, points at the request while it runs, so that it can be cut.
    QCoro::Task<ServerIdentity> _fetchIdentity(const DiscoveredServer& server,
                                               QPointer<HttpExchange>* inFlight = nullptr);
    void _onProgress(quint64 token, const TestProgress& event, const DiscoveredServer& server,
                     bool same);
    void _writeHistory(const TestProgress& done, bool same, const DiscoveredServer& server);
    // Posts the finished result and keeps the server's refusal, if any, for the result screen.
    QCoro::Task<> _postResult(quint64 token, DiscoveredServer server, QString deviceName,
                              TestProgress done);
    void _resetToBrowsing();
    // Empties the figures of the last run, enters `phase` and notifies.
    void _clearRun(ClientPhase phase);
    void _abandonRun();
    void _maybeAutoSelect();
    void _setBrowseState(BrowseState state, const QString& failure);
    void _notify();

    const std::function<QString()> _deviceName;
    std::unique_ptr<TarvikDiscovery> _discovery;
    HistoryWriter& _history;
    Options _options;
    HttpClient _http;

    QList<DiscoveredServer> _manualServers;
    BrowseState _browseState = BrowseState::stopped;
    QString _browseFailure;
    quint64 _browseToken = 0;  // the newest start or stop decides the state
    std::optional<DiscoveredServer> _selected;
    ClientPhase _phase = ClientPhase::browsing;
    double _liveDownloadMbps = 0;
    double _liveUploadMbps = 0;
    double _liveProgress = 0;
    std::optional<TestProgress> _result;
    std::optional<QString> _errorMessage;
    std::optional<QString> _errorDetail;
    std::optional<ServerIdentity> _identity;
    bool _sameHost = false;
    std::optional<TestProgress> _lastEvent;
    std::optional<QString> _resultNotRecorded;
    std::optional<TestProgress> _toPost;  // the finished result, posted once the run has ended
    quint64 _runToken = 0;
    SpeedTestRunner* _runner = nullptr;    // deleted on its own thread once finished
    QPointer<HttpExchange> _infoInFlight;  // cut when the run is abandoned
    QList<QPointer<HttpExchange>> _probesInFlight;
    quint64 _probeGeneration = 0;
    bool _disposed = false;
};

}  // namespace tarvik
