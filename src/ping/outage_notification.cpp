#include "ping/outage_notification.h"

#include "ping/ping_log.h"
#include "platform/desktop_notifications.h"

#include <QCoroTask>
#include <QDateTime>

#include <algorithm>
#include <exception>

namespace tarvik {

namespace {

QString outageClockTime(qint64 startedAtMs, std::chrono::milliseconds offset) {
    return QDateTime::fromMSecsSinceEpoch(startedAtMs + offset.count())
        .toString(QStringLiteral("HH:mm:ss"));
}

QCoro::Task<> showQuietly(DesktopNotifications& notifications, QString title, QString body) {
    try {
        co_await notifications.show(std::move(title), std::move(body));
    } catch (const std::exception& error) {
        qCDebug(pingLog) << "PingMonitorController: outage notification not shown:" << error.what();
    }
}

}  // namespace

QString outageNotificationTitle(const PingOutageEvent& event, const QString& host) {
    return event.kind == PingOutageEvent::Kind::began
               ? QStringLiteral("Tarvik: %1 stopped answering").arg(host)
               : QStringLiteral("Tarvik: %1 answers again").arg(host);
}

QString outageNotificationBody(const PingOutageEvent& event, qint64 startedAtMs) {
    const PingOutage& outage = event.outage;
    if (event.kind == PingOutageEvent::Kind::began || !outage.ended) {
        return QStringLiteral("No answer since %1.")
            .arg(outageClockTime(startedAtMs, outage.began));
    }
    return QStringLiteral("It was silent for %1 (%2 to %3).")
        .arg(formatOutageDuration(outage.duration(*outage.ended)),
             outageClockTime(startedAtMs, outage.began),
             outageClockTime(startedAtMs, *outage.ended));
}

QString formatOutageDuration(std::chrono::milliseconds duration) {
    const qint64 seconds = std::max<qint64>(0, (duration.count() + 500) / 1000);
    if (seconds < 60) {
        return QStringLiteral("%1 s").arg(seconds);
    }
    if (seconds < 3600) {
        return QStringLiteral("%1 min %2 s")
            .arg(seconds / 60)
            .arg(seconds % 60, 2, 10, QChar(u'0'));
    }
    return QStringLiteral("%1 h %2 min")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'));
}

void showOutageNotification(DesktopNotifications& notifications, const PingOutageEvent& event,
                            const QString& host, qint64 startedAtMs) {
    // Runs on its own: a slow notification service never holds up the session.
    QCoro::Task<> shown = showQuietly(notifications, outageNotificationTitle(event, host),
                                      outageNotificationBody(event, startedAtMs));
}

}  // namespace tarvik
