#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tarvik::testing {

// Answers on the bus it is given as the desktop's notification service does
// (org.freedesktop.Notifications) and keeps what each notification carried.
class NotificationServiceStandin : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    static constexpr const char* kRefusal = "org.freedesktop.Notifications.Error.Refused";

    // Takes the service's name on `bus`; see registered().
    explicit NotificationServiceStandin(QDBusConnection bus);
    ~NotificationServiceStandin() override;

    bool registered() const { return _registered; }

    QList<Notification> received;
    bool refusing = false;  // answer every Notify with the D-Bus error kRefusal

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    QDBusConnection _bus;
    bool _registered = false;
};

}  // namespace tarvik::testing
