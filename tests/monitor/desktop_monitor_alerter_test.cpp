#include "monitor/desktop_monitor_alerter.h"

#include "monitor/monitor_log.h"
#include "platform/linux/dbus_desktop_notifications.h"
#include "support/notification_service_standin.h"
#include "support/private_session_bus.h"
#include "support/recording_notifications.h"
#include "support/wait.h"

#include <QCoroTask>
#include <QStringList>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::failureOf;
using testing::NotificationServiceStandin;
using testing::PrivateSessionBus;
using testing::RecordingNotifications;

constexpr DBusDesktopNotifications::Timeouts kQuick{.available = 1000ms, .show = 2000ms};

MonitorAlert slowedPeer() {
    return MonitorAlert{.at = QDateTime::currentDateTime(),
                        .target = MonitorTarget::lanPeer(QStringLiteral("192.168.1.20"), 52520),
                        .baselineMbps = 100,
                        .latestMbps = 60,
                        .streak = 3};
}

// The monitor's debug lines while it lives, debug output switched on for the monitor's category.
class MonitorLogCapture {
public:
    MonitorLogCapture() {
        lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("tarvik.monitor.debug=true"));
        _previous = qInstallMessageHandler(&MonitorLogCapture::keep);
    }
    ~MonitorLogCapture() {
        qInstallMessageHandler(_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    MonitorLogCapture(const MonitorLogCapture&) = delete;
    MonitorLogCapture& operator=(const MonitorLogCapture&) = delete;

    static QStringList& lines() {
        static QStringList kept;
        return kept;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (QLatin1String(context.category) == QLatin1String(monitorLog().categoryName())) {
            lines().append(message);
        }
    }

    QtMessageHandler _previous = nullptr;
};

// The alerter over the real D-Bus notifications, on the test's own bus.
class DesktopMonitorAlerterOverDBus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.running()) << "dbus-daemon did not start"; }

    PrivateSessionBus bus;
    DBusDesktopNotifications notifications{bus.connect(QStringLiteral("app")), kQuick};
    DesktopMonitorAlerter alerter{notifications};
};

TEST_F(DesktopMonitorAlerterOverDBus, DeliversTheAlertsTitleAndBodyAsTarvik) {
    NotificationServiceStandin service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.registered());

    EXPECT_EQ(failureOf(alerter.prepare()), QString());
    EXPECT_TRUE(alerter.showsDesktopNotifications());
    EXPECT_EQ(failureOf(alerter.deliver(slowedPeer())), QString());

    ASSERT_EQ(service.received.size(), 1);
    const NotificationServiceStandin::Notification& shown = service.received.constFirst();
    EXPECT_EQ(shown.summary, QStringLiteral("Tarvik: 192.168.1.20:52520 has slowed"));
    EXPECT_EQ(shown.body, QStringLiteral("3 runs in a row at 60.0 Mbps or below, against a "
                                         "baseline of 100.0 Mbps — about 40% down."));
    EXPECT_EQ(shown.appName, QStringLiteral("Tarvik"));
    EXPECT_EQ(shown.appIcon, QStringLiteral("org.tarvik.Tarvik"));
}

// Without a service at prepare time alerts stay on screen, even should one appear later.
TEST_F(DesktopMonitorAlerterOverDBus, WithoutAServiceAtPrepareDeliverShowsNothing) {
    const MonitorLogCapture log;
    EXPECT_EQ(failureOf(alerter.prepare()), QString());
    EXPECT_FALSE(alerter.showsDesktopNotifications());
    EXPECT_EQ(MonitorLogCapture::lines().size(), 1);

    NotificationServiceStandin lateService(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(lateService.registered());
    EXPECT_EQ(failureOf(alerter.deliver(slowedPeer())), QString());
    EXPECT_TRUE(lateService.received.isEmpty());
}

TEST_F(DesktopMonitorAlerterOverDBus, AServiceThatRefusesMakesDeliverFail) {
    NotificationServiceStandin service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.registered());
    service.refusing = true;

    EXPECT_EQ(failureOf(alerter.prepare()), QString());
    EXPECT_TRUE(failureOf(alerter.deliver(slowedPeer()))
                    .contains(QString::fromLatin1(NotificationServiceStandin::kRefusal)));
}

// What each prepare finds decides the deliveries after it; a debug line only when none answers.
TEST(DesktopMonitorAlerter, EachPrepareDecidesTheDeliveriesAfterIt) {
    struct Case {
        bool answering;
        bool shows;
        size_t shownSoFar;  // notifications shown since the first prepare
        qsizetype logLines;
    };
    const Case cases[] = {{true, true, 1, 0}, {false, false, 1, 1}, {true, true, 2, 0}};
    RecordingNotifications notifications;
    DesktopMonitorAlerter alerter(notifications);
    int prepared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(prepared);
        const MonitorLogCapture log;
        notifications.answering = c.answering;
        EXPECT_EQ(failureOf(alerter.prepare()), QString());
        EXPECT_EQ(failureOf(alerter.deliver(slowedPeer())), QString());
        EXPECT_EQ(notifications.asked, ++prepared);
        EXPECT_EQ(alerter.showsDesktopNotifications(), c.shows);
        EXPECT_EQ(notifications.shown.size(), c.shownSoFar);
        EXPECT_EQ(MonitorLogCapture::lines().size(), c.logLines);
    }
    ASSERT_FALSE(notifications.shown.empty());
    EXPECT_EQ(notifications.shown.back().title,
              QStringLiteral("Tarvik: 192.168.1.20:52520 has slowed"));
}

TEST(DesktopMonitorAlerter, NothingIsAskedOrShownBeforePrepare) {
    RecordingNotifications notifications;
    DesktopMonitorAlerter alerter(notifications);

    EXPECT_FALSE(alerter.showsDesktopNotifications());
    EXPECT_EQ(failureOf(alerter.deliver(slowedPeer())), QString());
    EXPECT_EQ(notifications.asked, 0);
    EXPECT_TRUE(notifications.shown.empty());
}

}  // namespace
}  // namespace tarvik
