#include "platform/linux/dbus_keep_awake.h"

#include "platform/linux/linux_log.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace tarvik {

namespace {
const QString kReason = QStringLiteral("A Tarvik test server is running");

QDBusInterface screensaver() {
    return QDBusInterface(QStringLiteral("org.freedesktop.ScreenSaver"),
                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                          QStringLiteral("org.freedesktop.ScreenSaver"),
                          QDBusConnection::sessionBus());
}
}  // namespace

DBusKeepAwake::~DBusKeepAwake() {
    disengage();
}

void DBusKeepAwake::engage() {
    if (engaged()) {
        return;
    }
    QDBusInterface saver = screensaver();
    if (saver.isValid()) {
        const QDBusReply<uint> cookie =
            saver.call(QStringLiteral("Inhibit"), QStringLiteral("Tarvik"), kReason);
        if (cookie.isValid()) {
            _cookie = cookie.value();
            return;
        }
    }
    QDBusInterface logind(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (logind.isValid()) {
        const QDBusReply<QDBusUnixFileDescriptor> fd =
            logind.call(QStringLiteral("Inhibit"), QStringLiteral("idle:sleep"),
                        QStringLiteral("Tarvik"), kReason, QStringLiteral("block"));
        if (fd.isValid()) {
            _inhibitor = fd.value();  // the inhibitor lasts while this descriptor is open
            return;
        }
    }
    qCDebug(linuxLog) << "DBusKeepAwake: no screensaver or logind on D-Bus; the machine may sleep";
}

void DBusKeepAwake::disengage() {
    if (_cookie) {
        screensaver().call(QStringLiteral("UnInhibit"), *_cookie);
        _cookie.reset();
    }
    _inhibitor = QDBusUnixFileDescriptor();
}

}  // namespace tarvik
