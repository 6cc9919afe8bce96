#include "ping/ping_monitor_controller.h"

#include "ping/outage_notification.h"
#include "ping/ping_monitor.h"

#include <QThread>

namespace tarvik {

void PingMonitorController::DeleteLater::operator()(QObject* object) const {
    object->deleteLater();
}

PingMonitorController::PingMonitorController(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)) {
    qRegisterMetaType<PingSnapshot>();
    if (!_options.settings) {
        _options.settings = [] { return PingMonitorSettings{}; };
    }
    if (!_options.icmpAccess) {
        _options.icmpAccess = &checkIcmpAccess;
    }
}

const IcmpAccess& PingMonitorController::icmpAccess() {
    if (!_icmpAccess) {
        _icmpAccess = _options.icmpAccess();
    }
    return *_icmpAccess;
}

PingMonitorController::~PingMonitorController() {
    blockSignals(true);
    _teardown();
}

std::chrono::milliseconds PingMonitorController::probeTimeout() const {
    return _options.settings().probeTimeout;
}

void PingMonitorController::start(const QString& host, int port, PingMethod method,
                                  SessionChoices choices) {
    _teardown();
    const quint64 generation = ++_generation;
    _snapshot.reset();
    _failure.reset();
    _stopped = false;
    PingMonitorSettings settings = _options.settings();
    settings.method = method;
    settings.count = choices.count;
    settings.outageAfter = choices.outageAfter.value_or(settings.outageAfter);
    _monitor.reset(new PingMonitor(host.trimmed(), method == PingMethod::tcpConnect ? port : 0,
                                   std::move(settings)));
    PingMonitor* const monitor = _monitor.get();
    // Queued across threads: each arrives here with the generation it belongs to, so that a
    // late report of an ended session changes nothing.
    connect(monitor, &PingMonitor::snapshot, this,
            [this, generation](const PingSnapshot& s) { _onSnapshot(generation, s); });
    connect(monitor, &PingMonitor::failed, this, [this, generation](const QString& error) {
        if (generation == _generation) {
            _failure = error;
        }
    });
    connect(monitor, &PingMonitor::finished, this, [this, generation] { _onFinished(generation); });
    if (_options.engineThread != nullptr) {
        monitor->moveToThread(_options.engineThread);
    }
    emit changed();
    QMetaObject::invokeMethod(monitor, &PingMonitor::start);
}

void PingMonitorController::stop() {
    const bool wasRunning = isRunning();
    _stopped = true;
    if (_monitor) {
        QMetaObject::invokeMethod(_monitor.get(), &PingMonitor::stop);
    }
    if (wasRunning) {
        if (_snapshot) {
            _snapshot->running = false;
        }
        emit sessionEnded();
        emit changed();
    }
}

void PingMonitorController::_teardown() {
    ++_generation;
    _stopped = true;
    if (_monitor) {
        _monitor->disconnect(this);
        QMetaObject::invokeMethod(_monitor.get(), &PingMonitor::stop);
        _monitor.reset();
    }
}

void PingMonitorController::_onSnapshot(quint64 generation, const PingSnapshot& snapshot) {
    if (generation != _generation) {
        return;
    }
    const QList<PingOutage> before = _snapshot ? _snapshot->outages : QList<PingOutage>();
    _snapshot = snapshot;
    for (const PingOutageEvent& event : outageEvents(before, snapshot.outages)) {
        _tellOutage(event, snapshot);
    }
    if (_stopped) {
        _snapshot->running = false;  // stop was asked for: no figure shows it still running
    }
    emit snapshotReceived(*_snapshot);
    emit changed();
}

void PingMonitorController::_tellOutage(const PingOutageEvent& event,
                                        const PingSnapshot& snapshot) {
    emit outageChanged(event, snapshot);
    if (_options.notifications != nullptr) {
        showOutageNotification(*_options.notifications, event, snapshot.host, snapshot.startedAtMs);
    }
}

void PingMonitorController::_onFinished(quint64 generation) {
    if (generation != _generation || _stopped) {
        return;
    }
    _stopped = true;
    emit sessionEnded();
    emit changed();
}

}  // namespace tarvik
