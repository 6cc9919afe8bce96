#include "support/notification_service_standin.h"

namespace tarvik::testing {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

NotificationServiceStandin::NotificationServiceStandin(QDBusConnection bus) : _bus(std::move(bus)) {
    _registered = _bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                  _bus.registerService(kService);
}

NotificationServiceStandin::~NotificationServiceStandin() {
    _bus.unregisterService(kService);
    _bus.unregisterObject(kPath);
}

uint NotificationServiceStandin::Notify(const QString& appName, uint replacesId,
                                        const QString& appIcon, const QString& summary,
                                        const QString& body, const QStringList& actions,
                                        const QVariantMap& hints, int expireTimeout) {
    if (refusing) {
        sendErrorReply(QString::fromLatin1(kRefusal), QStringLiteral("not now"));
        return 0;
    }
    received.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    return static_cast<uint>(received.size());
}

QString NotificationServiceStandin::GetServerInformation(QString& vendor, QString& version,
                                                         QString& specVersion) {
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification-standin");
}

}  // namespace tarvik::testing
