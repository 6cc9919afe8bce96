#include "platform/linux/dbus_desktop_notifications.h"

#include "support/notification_service_standin.h"
#include "support/private_session_bus.h"
#include "support/wait.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::failureOf;
using testing::NotificationServiceStandin;
using testing::PrivateSessionBus;

constexpr DBusDesktopNotifications::Timeouts kQuick{.available = 1000ms, .show = 2000ms};

// The notifications as the program makes them, on the test's own bus.
class DBusDesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.running()) << "dbus-daemon did not start"; }

    bool available(DBusDesktopNotifications& notifications) {
        return QCoro::waitFor(notifications.available());
    }
    QString showFailure(DBusDesktopNotifications& notifications) {
        return failureOf(notifications.show(QStringLiteral("Title"), QStringLiteral("Body")));
    }

    PrivateSessionBus bus;
};

TEST_F(DBusDesktopNotificationsTest, ShowsOneNotificationAsTarvikWithItsIconAndDesktopEntry) {
    NotificationServiceStandin service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.registered());
    DBusDesktopNotifications notifications(bus.connect(QStringLiteral("app")), kQuick);

    EXPECT_TRUE(available(notifications));
    EXPECT_EQ(failureOf(notifications.show(QStringLiteral("Tarvik: 192.168.1.20:52520 has slowed"),
                                           QStringLiteral("3 runs in a row"))),
              QString());

    ASSERT_EQ(service.received.size(), 1);
    const NotificationServiceStandin::Notification& shown = service.received.constFirst();
    EXPECT_EQ(shown.appName, QStringLiteral("Tarvik"));
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.appIcon, QStringLiteral("org.tarvik.Tarvik"));
    EXPECT_EQ(shown.summary, QStringLiteral("Tarvik: 192.168.1.20:52520 has slowed"));
    EXPECT_EQ(shown.body, QStringLiteral("3 runs in a row"));
    EXPECT_TRUE(shown.actions.isEmpty());
    // The desktop entry and nothing else: no sound.
    EXPECT_EQ(
        shown.hints,
        (QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("org.tarvik.Tarvik")}}));
    EXPECT_EQ(shown.expireTimeout, -1);
}

TEST_F(DBusDesktopNotificationsTest, WithNoServiceNothingIsAvailableAndShowFails) {
    DBusDesktopNotifications notifications(bus.connect(QStringLiteral("app")), kQuick);

    EXPECT_FALSE(available(notifications));
    EXPECT_TRUE(showFailure(notifications).contains(QStringLiteral("ServiceUnknown")));
}

TEST_F(DBusDesktopNotificationsTest, AServiceThatRefusesMakesShowFailWithItsError) {
    NotificationServiceStandin service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.registered());
    service.refusing = true;
    DBusDesktopNotifications notifications(bus.connect(QStringLiteral("app")), kQuick);

    EXPECT_TRUE(available(notifications));
    EXPECT_TRUE(showFailure(notifications)
                    .contains(QString::fromLatin1(NotificationServiceStandin::kRefusal)));
    EXPECT_TRUE(service.received.isEmpty());
}

TEST_F(DBusDesktopNotificationsTest, AServiceTheBusCanStartCountsAsAvailable) {
    QTemporaryDir services;
    ASSERT_TRUE(services.isValid());
    QFile file(services.filePath(QStringLiteral("org.freedesktop.Notifications.service")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
    file.close();
    PrivateSessionBus activating({.serviceDir = services.path()});
    ASSERT_TRUE(activating.running());
    DBusDesktopNotifications notifications(activating.connect(QStringLiteral("app")), kQuick);

    EXPECT_TRUE(available(notifications));
}

// A bus that stops answering costs one time-out, and the event loop turns meanwhile.
TEST_F(DBusDesktopNotificationsTest, ASilentBusAnswersUnavailableAfterOneTimeOut) {
    NotificationServiceStandin service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.registered());
    DBusDesktopNotifications notifications(bus.connect(QStringLiteral("app")), kQuick);
    bool timerFired = false;
    QTimer::singleShot(50ms, [&] { timerFired = true; });
    bool firedBeforeTheAnswer = false;
    QElapsedTimer elapsed;

    bus.pause();
    elapsed.start();
    const bool answer = QCoro::waitFor([&]() -> QCoro::Task<bool> {
        const bool result = co_await notifications.available();
        firedBeforeTheAnswer = timerFired;
        co_return result;
    }());
    const auto took = std::chrono::milliseconds(elapsed.elapsed());
    bus.resume();

    EXPECT_FALSE(answer);
    EXPECT_TRUE(firedBeforeTheAnswer);
    EXPECT_GE(took, kQuick.available * 9 / 10);  // Qt's coarse timers may fire a little early
    EXPECT_LT(took, kQuick.available * 3 / 2);   // both questions wait at once
}

}  // namespace
}  // namespace tarvik
