#pragma once

#include "internet/bottleneck.h"
#include "internet/cloudflare_trace.h"
#include "internet/internet_test_runner.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tarvik {

class SignalFlag;

class HistoryStore;
class HistoryWriter;
class SettingsService;

enum class InternetUiPhase { idle, running, result, error };

// Where the public-address lookup after a result stands.
enum class TraceLookup { none, pending, answered, failed };

// How an InternetController is wired; the program uses the defaults.
struct NewInternetResult;

// The history row of a finished internet test, measured on the network given.
NewInternetResult internetHistoryRow(const InternetTestResult& result, const QString& networkType,
                                     const std::optional<QString>& networkId);

struct InternetControllerOptions {
    using RunnerFactory =
        std::function<std::unique_ptr<InternetSpeedTestRunner>(const InternetTestConsent&)>;
    using TraceLookup = std::function<QCoro::Task<std::optional<CloudflareTrace>>()>;

    QThread* engineThread = nullptr;  // where runners run; none: this thread
    // The service and the certificates to trust: the public service unless told otherwise
    // (tarvik-cli internet --service/--cacert, tests). Used by the default runner and trace.
    InternetSpeedTestRunner::Settings runnerSettings;
    RunnerFactory runnerFactory;                              // default: one with runnerSettings
    std::function<QString()> networkTypeLookup;               // default: "unknown"
    std::function<std::optional<QString>()> networkIdLookup;  // default: this machine's
    TraceLookup traceLookup;                                  // default: the service's trace
    std::function<std::chrono::system_clock::time_point()> clock;  // default: the wall clock
};

// The internet test as the screens see it: one run at a time on the engine thread, its live
// figures and outcome, and after a result the network, the public address, the comparison with
// recent LAN results and the history row. Nothing runs without the user's agreement on record.
// A generation number ties every continuation to the run that started it: events and
// after-result work of a superseded run change nothing.
class InternetController : public QObject {
    Q_OBJECT
public:
    using Options = InternetControllerOptions;

    // The error shown when a test is asked for without the user's agreement.
    static QString consentMessage();

    // `history` is read for the comparison with LAN results; results go to `writer`.
    InternetController(HistoryStore& history, HistoryWriter& writer, SettingsService& settings,
                       Options options = {}, QObject* parent = nullptr);
    ~InternetController() override;

    // Starts a test unless one is running; never fails: the outcome is in the state.
    QCoro::Task<> run();
    // Stops a running test and returns to idle; nothing otherwise.
    void cancel();
    // Stops any test and returns to idle from any state.
    void reset();
    // A finished result that still waits for the service's trace is compared and recorded at
    // once, without it (a command line interrupted then keeps its row); nothing otherwise.
    void recordWithoutTrace();
    // Stops any test; no notification after this.
    void dispose();

    InternetUiPhase uiPhase() const { return _uiPhase; }
    double downloadMbps() const { return _downloadMbps; }
    double uploadMbps() const { return _uploadMbps; }
    double pingMs() const { return _pingMs; }
    std::optional<double> jitterMs() const { return _jitterMs; }
    double progress() const { return _progress; }
    std::optional<InternetPhase> phase() const { return _phase; }
    const std::optional<InternetTestResult>& result() const { return _result; }
    // The failure as the runner or the platform told it (kept for the log and scripts).
    const std::optional<QString>& error() const { return _error; }
    // The failure as a person reads it: the internet test's sentence for its kind.
    std::optional<QString> errorMessage() const;
    // When the last run failed, on the wall clock.
    const std::optional<QDateTime>& failedAt() const { return _failedAt; }
    std::optional<InternetPhase> failedPhase() const { return _failedPhase; }
    const std::optional<CloudflareTrace>& trace() const { return _trace; }
    TraceLookup traceLookup() const { return _traceLookup; }
    const std::optional<BottleneckAssessment>& bottleneck() const { return _bottleneck; }
    bool comparing() const { return _comparing; }
    const QString& networkType() const { return _networkType; }
    const std::optional<QString>& networkId() const { return _networkId; }
    // Whether the last result is in the history: none until the first try of its write has
    // ended; false while it waits for a busy history file (and for good when it was dropped),
    // true once written.
    std::optional<bool> recorded() const { return _recorded; }

signals:
    void changed();

private:
    void _notify();
    void _fail(std::optional<QString> error, std::optional<InternetPhase> phase);
    void _onProgress(quint64 generation, const InternetTestProgress& event);
    QCoro::Task<> _finalize(quint64 generation, InternetTestResult result);
    void _record(const InternetTestResult& result);
    void _dropRunner();
    void _clearRun();
    QCoro::Task<std::optional<CloudflareTrace>> _defaultTrace() const;
    // The trace, or none once the lookup failed or recordWithoutTrace() ended the wait.
    QCoro::Task<std::optional<CloudflareTrace>> _awaitTrace();

    HistoryStore& _history;
    HistoryWriter& _writer;
    SettingsService& _settings;
    Options _options;

    InternetUiPhase _uiPhase = InternetUiPhase::idle;
    double _downloadMbps = 0;
    double _uploadMbps = 0;
    double _pingMs = 0;
    std::optional<double> _jitterMs;
    double _progress = 0;
    std::optional<InternetPhase> _phase;
    std::optional<InternetTestResult> _result;
    std::optional<QString> _error;
    std::optional<InternetPhase> _failedPhase;
    std::optional<QDateTime> _failedAt;
    std::optional<CloudflareTrace> _trace;
    TraceLookup _traceLookup = TraceLookup::none;
    std::optional<BottleneckAssessment> _bottleneck;
    bool _comparing = false;
    QString _networkType = QStringLiteral("unknown");
    std::optional<QString> _networkId;
    std::optional<bool> _recorded;
    QPointer<SignalFlag> _traceWait;  // raised to stop waiting for the trace

    quint64 _generation = 0;
    InternetSpeedTestRunner* _runner = nullptr;  // on the engine thread; deleted once finished
    bool _disposed = false;
};

}  // namespace tarvik
