#include "monitor/desktop_monitor_alerter.h"

#include "monitor/monitor_copy.h"
#include "monitor/monitor_log.h"
#include "platform/desktop_notifications.h"

namespace tarvik {

DesktopMonitorAlerter::DesktopMonitorAlerter(DesktopNotifications& notifications)
    : _notifications(notifications) {}

QCoro::Task<> DesktopMonitorAlerter::prepare() {
    _available = co_await _notifications.available();
    if (!_available) {
        qCDebug(monitorLog) << "DesktopMonitorAlerter: no notification service on the desktop;"
                               " alerts stay on the schedule screen";
    }
}

QCoro::Task<> DesktopMonitorAlerter::deliver(MonitorAlert alert) {
    if (!_available) {
        co_return;
    }
    co_await _notifications.show(monitorAlertTitle(alert), monitorAlertBody(alert));
}

}  // namespace tarvik
