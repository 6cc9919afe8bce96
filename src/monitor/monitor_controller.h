#pragma once

#include "internet/internet_consent.h"
#include "monitor/monitor_engine.h"
#include "monitor/monitor_scheduler.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvik {

class MonitorAlerter;

// How a MonitorController makes its sessions; the app root fills it in, tests replace parts.
struct MonitorControllerOptions {
    // Makes the engine of one session; the consent is given for an internet target only.
    std::function<MonitorEngine(std::optional<InternetTestConsent>)> engineFactory;
    std::shared_ptr<MonitorAlerter> alerter;  // default: alerts stay on the screen
    MonitorScheduler::Timing timing;          // default: the wall clock and timers
};

// One monitoring session at a time, as the schedule screen, the home screen's tile and
// `tarvik-cli monitor` see it: start makes a fresh engine and scheduler (a fresh baseline), stop
// ends them and keeps the last snapshot. The session belongs to the app root, not to a screen:
// it runs until stopped or until the root goes (the window closes).
class MonitorController : public QObject {
    Q_OBJECT
public:
    using Options = MonitorControllerOptions;

    explicit MonitorController(Options options, QObject* parent = nullptr);
    ~MonitorController() override;  // stops

    // Asks the alerter where alerts can go (the screen's notice says it); never fails.
    QCoro::Task<> prepareAlerts();
    // Ends any session, then starts a new one: prepares the alerter, makes the engine (with the
    // consent for an internet target) and the scheduler, and clears the snapshot.
    QCoro::Task<> start(MonitorTarget target, std::chrono::milliseconds interval,
                        std::optional<InternetTestConsent> consent);
    // Ends the session; the last snapshot stays.
    void stop();

    bool isRunning() const;
    // The current or last session's target and interval; none before the first start.
    const std::optional<MonitorTarget>& target() const { return _target; }
    std::chrono::milliseconds interval() const { return _interval; }
    // What a person calls the target: the server's own name once a run has heard it.
    QString targetName() const;
    const std::optional<MonitorSnapshot>& snapshot() const { return _snapshot; }
    // Running a test now, waiting for the next, or stopped (when, after how many runs).
    MonitorSessionStatus status() const;
    // The alert that still stands: an outage until a run measures again, a slowdown while the
    // low streak that raised it lasts. None while the session is not running.
    std::optional<MonitorAlert> standingAlert() const;
    // The last session's unexpected failure, if it ended on one.
    const std::optional<QString>& failure() const { return _failure; }
    bool showsDesktopNotifications() const;

signals:
    void changed();
    // A run of the session begins (the scheduler's clock).
    void runStarted(const QDateTime& at);
    // Every snapshot of the session, the final one included.
    void snapshotReceived(const tarvik::MonitorSnapshot& snapshot);
    // The session ended (stopped, failed or closed by the scheduler).
    void sessionEnded();

private:
    void _teardown();
    QDateTime _now() const;

    // A scheduler may be ended from one of its own signals: it goes once that has returned.
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };

    Options _options;
    std::unique_ptr<MonitorScheduler, DeleteLater> _scheduler;
    std::optional<MonitorTarget> _target;
    std::chrono::milliseconds _interval{0};
    std::optional<MonitorSnapshot> _snapshot;
    std::optional<QString> _failure;
    std::optional<QDateTime> _runStartedAt;  // the run in flight
    std::optional<QDateTime> _endedAt;       // the session ended then
    int _completedRuns = 0;
    quint64 _generation = 0;
};

}  // namespace tarvik
