#include "monitor/monitor_controller.h"

#include "monitor/monitor_alerter.h"

#include <QPointer>

namespace tarvik {

MonitorController::MonitorController(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)) {
    if (!_options.alerter) {
        _options.alerter = std::make_shared<NoopMonitorAlerter>();
    }
    if (!_options.engineFactory) {
        _options.engineFactory = [](std::optional<InternetTestConsent> consent) {
            return engineRunner(std::move(consent), nullptr);
        };
    }
}

MonitorController::~MonitorController() {
    blockSignals(true);
    _teardown();
}

QCoro::Task<> MonitorController::prepareAlerts() {
    const QPointer<MonitorController> self(this);
    const std::shared_ptr<MonitorAlerter> alerter = _options.alerter;
    co_await alerter->prepare();
    if (self) {
        emit changed();
    }
}

QCoro::Task<> MonitorController::start(MonitorTarget target, std::chrono::milliseconds interval,
                                       std::optional<InternetTestConsent> consent) {
    _teardown();
    _runStartedAt.reset();
    _endedAt.reset();
    _completedRuns = 0;
    const quint64 generation = ++_generation;
    const QPointer<MonitorController> self(this);
    const std::shared_ptr<MonitorAlerter> alerter = _options.alerter;
    co_await alerter->prepare();
    if (!self || generation != _generation) {
        co_return;  // stopped or started again meanwhile
    }
    const bool internet = target.kind == MonitorTargetKind::internet;
    _target = target;
    _interval = interval;
    MonitorEngine engine = _options.engineFactory(internet ? std::move(consent) : std::nullopt);
    _scheduler.reset(new MonitorScheduler(std::move(target), interval, std::move(engine.run),
                                          std::move(engine.cancel), alerter, _options.timing));
    _snapshot.reset();
    _failure.reset();
    MonitorScheduler* const scheduler = _scheduler.get();
    connect(scheduler, &MonitorScheduler::runStarted, this, [this](const QDateTime& at) {
        _runStartedAt = at;
        emit runStarted(at);
        emit changed();
    });
    connect(scheduler, &MonitorScheduler::snapshot, this, [this](const MonitorSnapshot& snapshot) {
        if (_runStartedAt) {
            ++_completedRuns;
            _runStartedAt.reset();
        }
        _snapshot = snapshot;
        emit snapshotReceived(snapshot);
        emit changed();
    });
    connect(scheduler, &MonitorScheduler::failed, this, [this](const QString& error) {
        _failure = error;
        emit changed();
    });
    connect(scheduler, &MonitorScheduler::closed, this, [this] {
        _runStartedAt.reset();
        _endedAt = _now();
        emit sessionEnded();
        emit changed();
    });
    emit changed();
    scheduler->start();
}

void MonitorController::stop() {
    ++_generation;
    const bool hadSession = _scheduler != nullptr && _scheduler->isRunning();
    _teardown();
    if (hadSession) {
        _runStartedAt.reset();  // a run in flight is dropped, not completed
        _endedAt = _now();
        emit sessionEnded();
    }
    emit changed();
}

void MonitorController::_teardown() {
    if (_scheduler) {
        _scheduler->disconnect(this);
        _scheduler->stop();
        _scheduler.reset();
    }
}

QDateTime MonitorController::_now() const {
    return _options.timing.clock ? _options.timing.clock() : QDateTime::currentDateTime();
}

MonitorSessionStatus MonitorController::status() const {
    MonitorSessionStatus status;
    status.runs = _completedRuns;
    if (_snapshot) {
        status.runsUntilReady = _snapshot->assessment.runsUntilReady;
    }
    if (isRunning()) {
        const bool waiting = !_runStartedAt && _snapshot && _snapshot->nextRunAt;
        status.phase = waiting ? MonitorSessionPhase::waiting : MonitorSessionPhase::running;
        status.at = waiting ? _snapshot->nextRunAt : _runStartedAt;
    } else if (_endedAt) {
        status.phase = MonitorSessionPhase::stopped;
        status.at = _endedAt;
    }
    return status;
}

QString MonitorController::targetName() const {
    if (_snapshot && !_snapshot->targetName.isEmpty()) {
        return _snapshot->targetName;
    }
    return _target ? _target->shownName() : QString();
}

std::optional<MonitorAlert> MonitorController::standingAlert() const {
    if (!isRunning() || !_snapshot || !_snapshot->lastAlert) {
        return std::nullopt;
    }
    const MonitorAlert& alert = *_snapshot->lastAlert;
    const MonitorAssessment& a = _snapshot->assessment;
    const bool stands = (alert.kind == MonitorAlertKind::outage && a.failureStreak > 0) ||
                        (alert.kind == MonitorAlertKind::regression && a.lowStreak > 0 &&
                         a.streakStartedAt && alert.at >= *a.streakStartedAt);
    return stands ? std::optional(alert) : std::nullopt;
}

bool MonitorController::isRunning() const {
    return _scheduler && _scheduler->isRunning();
}

bool MonitorController::showsDesktopNotifications() const {
    return _options.alerter->showsDesktopNotifications();
}

}  // namespace tarvik
