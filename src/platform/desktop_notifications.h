#pragma once

#include <QCoroTask>
#include <QString>

namespace tarvik {

// Platform service: notifications on the user's desktop.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;
    // Whether a notification service answers now; never fails.
    virtual QCoro::Task<bool> available() = 0;
    // Shows one notification with the app's icon; fails when no service takes it.
    virtual QCoro::Task<> show(QString title, QString body) = 0;
};

}  // namespace tarvik
