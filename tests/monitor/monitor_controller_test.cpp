#include "monitor/monitor_controller.h"

#include "core/settings_service.h"
#include "monitor/monitor_alerter.h"
#include "support/memory_preferences.h"
#include "support/wait.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// An alerter whose prepare waits until the test lets it go.
class HeldAlerter : public QObject, public MonitorAlerter {
    Q_OBJECT
public:
    QCoro::Task<> prepare() override {
        ++prepared;
        if (hold) {
            co_await qCoro(this, &HeldAlerter::release);
        }
    }
    QCoro::Task<> deliver(MonitorAlert) override { co_return; }
    bool showsDesktopNotifications() const override { return prepared > 0; }
    int prepared = 0;
    bool hold = false;

signals:
    void release();
};

// Engines that answer 100 Mbps at once and remember what each session was given.
struct EngineLog {
    QList<bool> consentGiven;  // one entry per engine made
    int runs = 0;
    int cancels = 0;

    MonitorControllerOptions options(std::shared_ptr<MonitorAlerter> alerter) {
        return {.engineFactory =
                    [this](std::optional<InternetTestConsent> consent) {
                        consentGiven.append(consent.has_value());
                        return MonitorEngine{
                            .run = [this](MonitorTarget) -> QCoro::Task<MonitorSample> {
                                ++runs;
                                co_return MonitorSample{.downloadMbps = 100, .uploadMbps = 20};
                            },
                            .cancel = [this] { ++cancels; }};
                    },
                .alerter = std::move(alerter),
                .timing = {.clock = [] { return QDateTime(QDate(2026, 3, 2), QTime(8, 0)); },
                           .delay = [](std::chrono::milliseconds) -> QCoro::Task<> {
                               QTimer timer;
                               timer.start(5ms);
                               co_await qCoro(timer).waitForTimeout();
                           }}};
    }
};

std::optional<InternetTestConsent> consent() {
    static testing::MemoryPreferences preferences;
    static SettingsService settings(preferences, QStringLiteral("Tarvik on linux"));
    settings.acceptInternetTestDisclosure();
    return InternetTestConsent::granted(settings);
}

TEST(MonitorController, StartRunsASessionAndStopKeepsTheLastSnapshot) {
    EngineLog log;
    const auto alerter = std::make_shared<HeldAlerter>();
    MonitorController controller(log.options(alerter));
    EXPECT_FALSE(controller.showsDesktopNotifications());
    ASSERT_TRUE(testing::finish(controller.start(MonitorTarget::internet(), 1h, consent())));
    EXPECT_TRUE(controller.isRunning());
    EXPECT_EQ(alerter->prepared, 1);
    EXPECT_TRUE(controller.showsDesktopNotifications());
    ASSERT_TRUE(testing::waitUntil(
        [&] { return controller.snapshot() && controller.snapshot()->samples.size() >= 3; }));
    int ended = 0;
    QObject::connect(&controller, &MonitorController::sessionEnded, [&] { ++ended; });
    controller.stop();
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(ended, 1);
    EXPECT_GE(log.cancels, 1);
    const qsizetype kept = controller.snapshot()->samples.size();
    testing::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(controller.snapshot()->samples.size(), kept);
    EXPECT_EQ(log.runs, kept);
    EXPECT_EQ(log.consentGiven, QList<bool>{true});
}

TEST(MonitorController, ANewStartIsAFreshSessionAndALanTargetGetsNoConsent) {
    EngineLog log;
    MonitorController controller(log.options(std::make_shared<NoopMonitorAlerter>()));
    ASSERT_TRUE(testing::finish(controller.start(MonitorTarget::internet(), 1h, consent())));
    ASSERT_TRUE(testing::waitUntil(
        [&] { return controller.snapshot() && controller.snapshot()->samples.size() >= 2; }));
    ASSERT_TRUE(testing::finish(controller.start(
        MonitorTarget::lanPeer(QStringLiteral("10.0.0.2"), 52520), 15min, consent())));
    EXPECT_TRUE(controller.isRunning());
    ASSERT_TRUE(testing::waitUntil([&] { return controller.snapshot().has_value(); }));
    EXPECT_EQ(controller.snapshot()->interval, 15min);
    EXPECT_EQ(controller.snapshot()->samples.size(), 1);  // a fresh baseline
    EXPECT_EQ(log.consentGiven, (QList<bool>{true, false}));
    controller.stop();
    // The stopped sessions' 5 ms waits end on their own; let them, so that none outlives the test.
    testing::waitUntil([] { return false; }, 50ms);
}

TEST(MonitorController, StopWhileTheAlerterPreparesStartsNothing) {
    EngineLog log;
    const auto alerter = std::make_shared<HeldAlerter>();
    alerter->hold = true;
    MonitorController controller(log.options(alerter));
    auto start = controller.start(MonitorTarget::internet(), 1h, consent());
    controller.stop();
    emit alerter->release();
    testing::settle();
    EXPECT_TRUE(log.consentGiven.isEmpty());
    EXPECT_FALSE(controller.isRunning());
    EXPECT_FALSE(controller.snapshot());
}

}  // namespace
}  // namespace tarvik

#include "monitor_controller_test.moc"
