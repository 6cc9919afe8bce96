#pragma once

#include "monitor/monitor_types.h"

#include <QCoroTask>

namespace tarvik {

// Where a raised alert goes besides the schedule screen's alert card.
class MonitorAlerter {
public:
    virtual ~MonitorAlerter() = default;
    // Called before each monitoring session starts; never fails.
    virtual QCoro::Task<> prepare() = 0;
    // Called once for each alert raised; may fail (the scheduler logs it and goes on).
    virtual QCoro::Task<> deliver(MonitorAlert alert) = 0;
    // Whether alerts also appear as desktop notifications, as far as the last prepare found.
    virtual bool showsDesktopNotifications() const { return false; }
};

// Alerts stay on the screen.
class NoopMonitorAlerter final : public MonitorAlerter {
public:
    QCoro::Task<> prepare() override { co_return; }
    QCoro::Task<> deliver(MonitorAlert) override { co_return; }
};

}  // namespace tarvik
