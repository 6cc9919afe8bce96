#include "platform/linux/dbus_desktop_notifications.h"

#include "platform/linux/linux_log.h"

#include <QCoroDBus>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

#include <stdexcept>

namespace tarvik {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kAppName = QStringLiteral("Tarvik");
// The icon and desktop entry the package installs, so the desktop shows whose alert it is.
const QString kAppIcon = QStringLiteral("org.tarvik.Tarvik");
const QString kDesktopEntry = QStringLiteral("org.tarvik.Tarvik");
constexpr uint kReplacesNone = 0;
constexpr qint32 kServerDecidesExpiry = -1;

int milliseconds(std::chrono::milliseconds duration) {
    return static_cast<int>(duration.count());
}

QDBusMessage busCall(const QString& method) {
    return QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, method);
}

// The reply's first argument; empty when the bus answered with an error or not in time.
QVariant firstArgument(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (reply.type() == QDBusMessage::ErrorMessage) {
            qCDebug(linuxLog) << "DBusDesktopNotifications: the bus did not answer:"
                              << reply.errorName() << reply.errorMessage();
        }
        return {};
    }
    return reply.arguments().constFirst();
}

QDBusMessage notifyCall(const QString& title, const QString& body) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), kDesktopEntry}};
    call << kAppName << kReplacesNone << kAppIcon << title << body << QStringList{} << hints
         << kServerDecidesExpiry;
    return call;
}

}  // namespace

DBusDesktopNotifications::DBusDesktopNotifications() = default;

DBusDesktopNotifications::DBusDesktopNotifications(QDBusConnection bus, Timeouts timeouts)
    : _bus(std::move(bus)), _timeouts(timeouts) {}

QDBusConnection DBusDesktopNotifications::_connection() const {
    return _bus ? *_bus : QDBusConnection::sessionBus();
}

QCoro::Task<bool> DBusDesktopNotifications::available() {
    const QDBusConnection bus = _connection();
    if (!bus.isConnected()) {
        co_return false;
    }
    QDBusMessage hasOwner = busCall(QStringLiteral("NameHasOwner"));
    hasOwner << kService;
    // Both questions leave at once, so a silent bus costs one time-out rather than two.
    const int timeout = milliseconds(_timeouts.available);
    const QDBusPendingCall owner = bus.asyncCall(hasOwner, timeout);
    const QDBusPendingCall activatable =
        bus.asyncCall(busCall(QStringLiteral("ListActivatableNames")), timeout);
    if (firstArgument(co_await owner).toBool()) {
        co_return true;
    }
    co_return firstArgument(co_await activatable).toStringList().contains(kService);
}

QCoro::Task<> DBusDesktopNotifications::show(QString title, QString body) {
    const QDBusPendingCall call =
        _connection().asyncCall(notifyCall(title, body), milliseconds(_timeouts.show));
    const QDBusMessage reply = co_await call;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw std::runtime_error(
            QStringLiteral("DBusDesktopNotifications: the notification was refused: %1: %2")
                .arg(reply.errorName(), reply.errorMessage())
                .toStdString());
    }
}

}  // namespace tarvik
