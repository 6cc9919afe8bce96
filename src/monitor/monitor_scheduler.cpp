#include "monitor/monitor_scheduler.h"

#include "core/cancellable_sleep.h"
#include "core/signal_flag.h"
#include "monitor/monitor_alerter.h"
#include "monitor/monitor_log.h"
#include "monitor/schedule_service.h"
#include "net/errors.h"

#include <QPointer>

namespace tarvik {

QString MonitorScheduler::oneSessionMessage() {
    return QStringLiteral(
        "MonitorScheduler runs one session; construct a new one to start a fresh baseline.");
}

MonitorScheduler::MonitorScheduler(MonitorTarget target, std::chrono::milliseconds interval,
                                   Runner runner, std::function<void()> cancelRun,
                                   std::shared_ptr<MonitorAlerter> alerter, Timing timing,
                                   QObject* parent)
    : QObject(parent),
      _target(std::move(target)),
      _interval(interval),
      _runner(std::move(runner)),
      _cancelRun(std::move(cancelRun)),
      _alerter(std::move(alerter)),
      _timing(std::move(timing)),
      _targetName(_target.shownName()) {
    qRegisterMetaType<MonitorSnapshot>();
    if (!_timing.clock) {
        _timing.clock = &QDateTime::currentDateTime;
    }
    // One wake-up per run: precision costs nothing here, and a coarse timer may fire a
    // twentieth of a six-hour interval off. stop() ends the wait, so no timer outlives the
    // session by an interval.
    _stopRequested = std::make_unique<SignalFlag>();
    if (!_timing.delay) {
        _timing.delay = [flag = QPointer<SignalFlag>(_stopRequested.get())](
                            std::chrono::milliseconds duration) {
            return sleepUnlessRaised(flag, duration, Qt::PreciseTimer);
        };
    }
}

MonitorScheduler::~MonitorScheduler() {
    // Nobody hears from a scheduler being destroyed; its loop ends at its next step.
    blockSignals(true);
    stop();
}

void MonitorScheduler::start() {
    if (_started) {
        throw StateError(oneSessionMessage());
    }
    _started = true;
    _task.emplace(_loop());
}

void MonitorScheduler::stop() {
    if (_stopped) {
        return;
    }
    _stopped = true;
    if (_cancelRun) {
        _cancelRun();
    }
    // Either resumes the loop, whose end may take this scheduler with it.
    const QPointer<MonitorScheduler> self(this);
    _stopRequested->raise();
    if (self && _wake != nullptr) {
        _wake->raise();
    }
}

MonitorSnapshot MonitorScheduler::_snapshotNow(std::optional<QDateTime> nextRunAt) const {
    return MonitorSnapshot{.interval = _interval,
                           .samples = _samples,
                           .assessment = _assessment,
                           .lastAlert = _lastAlert,
                           .targetName = _targetName,
                           .nextRunAt = std::move(nextRunAt)};
}

std::optional<MonitorAlert> MonitorScheduler::_alertFor(const MonitorSample& sample) {
    MonitorAlert alert{.at = _timing.clock(), .target = _target, .targetName = _targetName};
    if (_assessment.shouldAlert) {
        alert.baselineMbps = _assessment.baselineMbps.value_or(0);
        alert.latestMbps = _assessment.latestMbps.value_or(0);
        alert.streak = _assessment.lowStreak;
        _lastRegressionAt = alert.at;
        return alert;
    }
    if (_assessment.shouldAlertOutage) {
        alert.kind = MonitorAlertKind::outage;
        alert.outageSince = _assessment.outageStartedAt.value_or(sample.at);
        alert.failedRuns = _assessment.failureStreak;
        alert.reason = sample.error.value_or(QString());
        _lastOutage = alert;
        return alert;
    }
    if (_assessment.outageEnded && _lastOutage) {
        alert.kind = MonitorAlertKind::recovery;
        alert.outageSince = _lastOutage->outageSince;
        alert.failedRuns = _assessment.endedOutageRuns;
        alert.outageDuration = std::chrono::milliseconds(alert.outageSince.msecsTo(sample.at));
        return alert;
    }
    return std::nullopt;
}

QCoro::Task<> MonitorScheduler::_loop() {
    const QPointer<MonitorScheduler> self(this);
    // Kept in the frame: the alerter may be in the middle of a delivery when we go away.
    const std::shared_ptr<MonitorAlerter> alerter = _alerter;
    try {
        while (!_stopped) {
            const QDateTime started = _timing.clock();
            emit runStarted(started);
            if (!self || _stopped) {
                break;
            }
            MonitorSample sample;
            try {
                sample = co_await _runner(_target);
            } catch (const std::exception& error) {
                sample = MonitorSample{.error = QString::fromUtf8(error.what())};
            }
            if (!self || _stopped) {
                break;  // a stopped session keeps no half-finished run
            }
            sample.at = started;
            _samples.append(sample);
            while (_samples.size() > kMaxSamples) {
                _samples.removeFirst();
            }
            if (sample.peerName && !sample.peerName->trimmed().isEmpty()) {
                _targetName = sample.peerName->trimmed();
            }
            _assessment =
                evaluateMonitorSeries(_lastRegressionAt, _timing.clock(), _samples, _settings,
                                      _lastOutage ? std::optional(_lastOutage->at) : std::nullopt);
            if (std::optional<MonitorAlert> alert = _alertFor(_samples.last())) {
                _lastAlert = std::move(alert);
                try {
                    co_await alerter->deliver(*_lastAlert);
                } catch (const std::exception& error) {
                    qCDebug(monitorLog).noquote() << "MonitorScheduler: alert delivery failed:"
                                                  << QString::fromUtf8(error.what());
                }
                if (!self) {
                    co_return;
                }
            }
            // The wait starts as soon as the snapshot is out, so its end is known now.
            emit snapshot(_snapshotNow(_timing.clock().addMSecs(_interval.count())));
            if (!self || _stopped) {
                break;
            }
            auto wake = std::make_unique<SignalFlag>();
            _wake = wake.get();
            raiseAfter(_timing.delay, _interval, QPointer<SignalFlag>(wake.get()),
                       [](const std::exception& error) {
                           qCDebug(monitorLog).noquote() << "MonitorScheduler: wait failed:"
                                                         << QString::fromUtf8(error.what());
                       });
            co_await wake->wait();
            if (!self) {
                co_return;
            }
            _wake = nullptr;
        }
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        _closed = true;
        emit failed(QString::fromUtf8(error.what()));
        if (!self) {
            co_return;
        }
    }
    if (!self) {
        co_return;
    }
    if (!_closed) {
        emit snapshot(_snapshotNow());
        if (!self) {
            co_return;
        }
    }
    stop();
    _closed = true;
    emit closed();
}

}  // namespace tarvik
