#pragma once

#include "platform/desktop_notifications.h"

#include <QDBusConnection>

#include <chrono>
#include <optional>

namespace tarvik {

// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). Every call is asynchronous and bounded by a time-out, so a
// stuck bus never holds up the event loop or the caller for long.
class DBusDesktopNotifications final : public DesktopNotifications {
public:
    struct Timeouts {
        std::chrono::milliseconds available{2000};  // the bus's answer about the service
        std::chrono::milliseconds show{5000};       // leaves time to start a service on demand
    };

    // The session bus, connected on first use.
    DBusDesktopNotifications();
    // A bus of the caller's choosing (a test's private bus).
    DBusDesktopNotifications(QDBusConnection bus, Timeouts timeouts);

    QCoro::Task<bool> available() override;
    QCoro::Task<> show(QString title, QString body) override;

private:
    QDBusConnection _connection() const;

    std::optional<QDBusConnection> _bus;
    Timeouts _timeouts;
};

}  // namespace tarvik
