#include "host/main_window.h"

#include "app/tarvik_app.h"
#include "core/settings_service.h"
#include "history/history_store.h"
#include "platform/linux/qsettings_preferences.h"
#include "platform/platform_services.h"
#include "support/recording_notifications.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        _platform.registerPreferences(
            std::make_unique<QSettingsPreferences>(_dir.filePath(QStringLiteral("s.conf"))));
        // The home screen's Monitoring tile watches the app's monitor, which alerts through the
        // desktop's notifications, as the program registers them.
        _platform.registerDesktopNotifications(std::make_unique<testing::RecordingNotifications>());
        _settings = std::make_unique<SettingsService>(_platform.preferences(),
                                                      SettingsService::defaultDeviceName());
        _history = std::make_unique<HistoryStore>(_dir.filePath(QStringLiteral("h.db")));
        _app = std::make_unique<TarvikApp>(*_settings, *_history, _platform);
    }

    TarvikApp& app() { return *_app; }
    HistoryStore& history() { return *_history; }
    void tearDownApp() { _app.reset(); }

private:
    QTemporaryDir _dir;
    PlatformServices _platform;
    std::unique_ptr<SettingsService> _settings;
    std::unique_ptr<HistoryStore> _history;
    std::unique_ptr<TarvikApp> _app;
};

TEST_F(MainWindowTest, OpensAt480By820AndNeverSmallerThan400By700) {
    MainWindow window(app());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarvik"));
    EXPECT_EQ(window.size(), QSize(480, 820));
    EXPECT_EQ(window.minimumSize(), QSize(400, 700));

    window.resize(300, 500);
    EXPECT_EQ(window.size(), QSize(400, 700));

    const auto* titleBar = window.findChild<TitleBar*>(QStringLiteral("titleBar"));
    ASSERT_NE(titleBar, nullptr);
    EXPECT_EQ(titleBar->title(), QStringLiteral("Tarvik"));
}

TEST_F(MainWindowTest, TheRootClosesTheHistoryWhenTornDown) {
    history().allEntries();
    ASSERT_TRUE(history().isOpen());
    tearDownApp();
    EXPECT_FALSE(history().isOpen());
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheEventLoopWithStatusZero) {
    MainWindow window(app());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTimer::singleShot(0, &window, &QWidget::close);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace tarvik
