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
    const quint64 generation = ++_generation;
    const QPointer<MonitorController> self(this);
    const std::shared_ptr<MonitorAlerter> alerter = _options.alerter;
    co_await alerter->prepare();
    if (!self || generation != _generation) {
        co_return;  // stopped or started again meanwhile
    }
    const bool internet = target.kind == MonitorTargetKind::internet;
    MonitorEngine engine = _options.engineFactory(internet ? std::move(consent) : std::nullopt);
    _scheduler.reset(new MonitorScheduler(std::move(target), interval, std::move(engine.run),
                                          std::move(engine.cancel), alerter, _options.timing));
    _snapshot.reset();
    _failure.reset();
    MonitorScheduler* const scheduler = _scheduler.get();
    connect(scheduler, &MonitorScheduler::snapshot, this, [this](const MonitorSnapshot& snapshot) {
        _snapshot = snapshot;
        emit snapshotReceived(snapshot);
        emit changed();
    });
    connect(scheduler, &MonitorScheduler::failed, this, [this](const QString& error) {
        _failure = error;
        emit changed();
    });
    connect(scheduler, &MonitorScheduler::closed, this, [this] {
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

bool MonitorController::isRunning() const {
    return _scheduler && _scheduler->isRunning();
}

bool MonitorController::showsDesktopNotifications() const {
    return _options.alerter->showsDesktopNotifications();
}

}  // namespace tarvik
