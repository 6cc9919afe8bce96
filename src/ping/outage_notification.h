#pragma once

#include "ping/ping_outage.h"

#include <QString>

namespace tarvik {

class DesktopNotifications;

// "Tarvik: 10.0.0.1 stopped answering", "Tarvik: 10.0.0.1 answers again".
QString outageNotificationTitle(const PingOutageEvent& event, const QString& host);
// "No answer since 14:02:07." / "It was silent for 21 s (14:02:07 to 14:02:28)."; `startedAtMs`
// dates the session's clock.
QString outageNotificationBody(const PingOutageEvent& event, qint64 startedAtMs);

// "21 s", "3 min 05 s", "1 h 02 min".
QString formatOutageDuration(std::chrono::milliseconds duration);

// Shows the notification on the desktop, on its own; a desktop without a notification service
// only leaves a line in the debug log.
void showOutageNotification(DesktopNotifications& notifications, const PingOutageEvent& event,
                            const QString& host, qint64 startedAtMs);

}  // namespace tarvik
