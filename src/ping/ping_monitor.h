#pragma once

#include "ping/outage_tracker.h"
#include "ping/ping_monitor_settings.h"
#include "ping/ping_outcome.h"
#include "ping/ping_sample.h"
#include "ping/ping_snapshot.h"
#include "ping/ping_summary.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace tarvik {

class SignalFlag;

// --- Rules ---------------------------------------------------------------------------------

// The port the user typed, if it is a whole number from 1 to 65535 (an optional sign allowed).
std::optional<int> parsePingPort(const QString& text);

// Why the host the user typed cannot be probed; none when it can.
std::optional<QString> pingHostError(const QString& text);

// The outcome of a failed attempt, first match wins: a failed name lookup (by the resolver's
// code, or its words), the scanner's permission and refusal rules, a missed deadline or
// time-out words, then an early failure is unreachable and a late one a time-out.
PingOutcome classifyPingOutcome(const std::exception& error, std::chrono::milliseconds elapsed,
                                std::chrono::milliseconds timeout);

// Counts, round-trip figures, jitter and loss over `samples` in order.
PingSummary summarizePings(const QList<PingSample>& samples);

// One line on the loss of a window: waiting, nothing dropped, or "3 of 57 probes got no answer.".
QString lossHeadline(const PingSummary& summary);

// The headline for a session that has ended: as lossHeadline once anything was answered or lost,
// otherwise that nothing could be sent or that nothing completed.
QString finishedLossHeadline(const PingSummary& summary);

// "—" without a figure, "0%", "4.2%" below 10, "37%" from 10 up.
QString formatLossPercent(std::optional<double> loss);

// --- The probe -----------------------------------------------------------------------------

// One attempt on the calling thread's event loop: resolves a host name first (off the loop, on
// a bounded pool), then times the TCP connect alone, so a name and its address give the same
// figures. The lookup counts toward `timeout`; its failure is dnsFailure. Never throws. The
// socket is closed as soon as the answer is known, without sending anything.
QCoro::Task<PingProbeResult> tcpPingProbe(QString host, int port,
                                          std::chrono::milliseconds timeout);

// --- The monitor ---------------------------------------------------------------------------

// Probes one host and port once a second while it runs, as ping(8) does: an attempt starts
// every interval whatever the earlier ones are doing, each with its own time-out, so that a
// silent host costs no beats. Attempts are recorded in the order they were sent (a quick answer
// waits for a slower earlier one). Keeps a window of the newest samples, running totals and the
// session's outages, and reports a snapshot whenever attempts were recorded. One session per
// object.
//
// Threads: the monitor belongs to the thread it lives on (the engine thread in the program, so
// that drawing never delays a ping); call start() and stop() there (queued calls).
class PingMonitor : public QObject {
    Q_OBJECT
public:
    // "PingMonitor runs one session; construct a new one."
    static QString oneSessionMessage();

    PingMonitor(QString host, int port, PingMonitorSettings settings = {},
                QObject* parent = nullptr);
    ~PingMonitor() override;

    // Starts the session; the first attempt begins at once. After stop() it only reports one
    // snapshot with nothing in it and finishes. A second call throws a StateError.
    void start();
    // Idempotent. Ends a pause at once and drops the results of the attempts in flight; the final
    // snapshot (not running) and finished() come before this returns. A session with a count
    // stops itself once its last attempt is recorded.
    void stop();
    bool isRunning() const { return _started && !_stopped; }

    const QString& host() const { return _host; }
    int port() const { return _port; }
    const PingMonitorSettings& settings() const { return _settings; }

signals:
    void snapshot(const tarvik::PingSnapshot& snapshot);
    // An unexpected failure of the loop (never an attempt's); the session ends.
    void failed(const QString& error);
    // Always last.
    void finished();

private:
    QCoro::Task<> _loop();
    QCoro::Task<> _attempt(int seq, std::chrono::milliseconds sentAt);
    QCoro::Task<> _pause(std::chrono::milliseconds duration);
    // An attempt ended: records it and every later one already ended, in order.
    void _complete(int seq, std::chrono::milliseconds sentAt, const PingProbeResult& result);
    void _record(const PingSample& sample);
    bool _allSent() const { return _settings.count && _sent >= *_settings.count; }
    PingSnapshot _snapshotNow() const;
    void _close();

    const QString _host;
    const int _port;
    PingMonitorSettings _settings;

    QList<PingSample> _samples;
    std::map<int, PingSample> _ended;  // attempts ended before an earlier one, by seq
    OutageTracker _outages;
    int _sent = 0;
    int _attempts = 0;  // recorded
    int _answered = 0;
    int _lost = 0;
    int _errors = 0;
    std::chrono::milliseconds _sessionStart{0};
    qint64 _startedAtMs = 0;
    bool _started = false;
    bool _stopped = false;
    bool _closed = false;
    SignalFlag* _wake = nullptr;                 // the pause in progress; stop() raises it
    std::unique_ptr<SignalFlag> _stopRequested;  // ends the default clock's pause
    std::optional<QCoro::Task<>> _task;
};

}  // namespace tarvik
