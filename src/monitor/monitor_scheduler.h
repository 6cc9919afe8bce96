#pragma once

#include "monitor/monitor_types.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvik {

class MonitorAlerter;
class SignalFlag;

// The state of a monitoring session after a run.
struct MonitorSnapshot {
    std::chrono::milliseconds interval{0};
    QList<MonitorSample> samples;  // oldest first
    MonitorAssessment assessment;
    // The newest alert of any kind: a slowdown, an outage or the end of one.
    std::optional<MonitorAlert> lastAlert;
    // What a person calls the target: the server's own name once a run has heard it.
    QString targetName;
    // When the next run is due: the end of the wait that follows this snapshot. None for the
    // final snapshot of a session.
    std::optional<QDateTime> nextRunAt;
};

// Repeats one test of a target: the first run at once, each later one an interval after the
// previous ended. Keeps the newest 200 samples, evaluates the series after every run, raises
// an alert when the rule says so (a lasting slowdown; two failed runs in a row, once per outage,
// and a notice when a run measures again) and reports a snapshot after each run. One session per
// object: a fresh start needs a fresh scheduler, and so a fresh baseline.
class MonitorScheduler : public QObject {
    Q_OBJECT
public:
    using Runner = std::function<QCoro::Task<MonitorSample>(MonitorTarget)>;
    using Delay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    using Clock = std::function<QDateTime()>;

    // Time as the scheduler sees it; tests replace both to run a day in milliseconds.
    struct Timing {
        Clock clock;  // default: the local wall clock
        Delay delay;  // default: a timer
    };

    static constexpr int kMaxSamples = 200;

    // "MonitorScheduler runs one session; construct a new one to start a fresh baseline."
    static QString oneSessionMessage();

    MonitorScheduler(MonitorTarget target, std::chrono::milliseconds interval, Runner runner,
                     std::function<void()> cancelRun, std::shared_ptr<MonitorAlerter> alerter,
                     Timing timing = {}, QObject* parent = nullptr);
    ~MonitorScheduler() override;  // stops

    // Starts the session; the first run begins at once. A second call throws a StateError.
    void start();
    // Idempotent. Cancels the run in flight (its sample is dropped) and ends a wait between
    // runs at once; the final snapshot and closed() follow.
    void stop();
    // Started and not stopped.
    bool isRunning() const { return _started && !_stopped; }

    const MonitorTarget& target() const { return _target; }
    std::chrono::milliseconds interval() const { return _interval; }

signals:
    // A run begins now, at `at` by the scheduler's clock (its sample will carry that time).
    void runStarted(const QDateTime& at);
    void snapshot(const tarvik::MonitorSnapshot& snapshot);
    // An unexpected failure of the loop; the session stops.
    void failed(const QString& error);
    // The session has ended; nothing follows.
    void closed();

private:
    QCoro::Task<> _loop();
    QCoro::Task<> _wait();
    MonitorSnapshot _snapshotNow(std::optional<QDateTime> nextRunAt = std::nullopt) const;
    // The alert the newest run calls for, if any (at most one kind applies to a run).
    std::optional<MonitorAlert> _alertFor(const MonitorSample& sample);

    const MonitorTarget _target;
    const std::chrono::milliseconds _interval;
    const Runner _runner;
    const std::function<void()> _cancelRun;
    const std::shared_ptr<MonitorAlerter> _alerter;
    Timing _timing;
    const RegressionSettings _settings;

    QList<MonitorSample> _samples;
    MonitorAssessment _assessment = MonitorAssessment::empty();
    std::optional<MonitorAlert> _lastAlert;
    std::optional<QDateTime> _lastRegressionAt;  // the cooldown's start
    std::optional<MonitorAlert> _lastOutage;     // the outage alerted last
    QString _targetName;
    bool _started = false;
    bool _stopped = false;
    bool _closed = false;
    SignalFlag* _wake = nullptr;                 // the wait between runs; stop() raises it
    std::unique_ptr<SignalFlag> _stopRequested;  // ends the default timer's wait
    std::optional<QCoro::Task<>> _task;
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::MonitorSnapshot)
