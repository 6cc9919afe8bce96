#pragma once

#include "monitor/monitor_alerter.h"

namespace tarvik {

class DesktopNotifications;

// Shows each alert as a desktop notification (the alert's title and body) when the desktop
// has a notification service; without one, alerts stay on the screen and nothing fails.
class DesktopMonitorAlerter final : public MonitorAlerter {
public:
    explicit DesktopMonitorAlerter(DesktopNotifications& notifications);

    QCoro::Task<> prepare() override;
    QCoro::Task<> deliver(MonitorAlert alert) override;
    bool showsDesktopNotifications() const override { return _available; }

private:
    DesktopNotifications& _notifications;
    bool _available = false;
};

}  // namespace tarvik
