#include "monitor/ui/schedule_screen.h"
#include "core/settings_service.h"
#include "core/signal_flag.h"
#include "monitor/monitor_alerter.h"
#include "monitor/monitor_controller.h"
#include "monitor/ui/monitor_sample_row.h"
#include "platform/linux/dbus_desktop_notifications.h"
#include "support/notification_service_standin.h"
#include "support/private_session_bus.h"
#include "support/screen_fixture.h"
#include "widgets/elided_label.h"
#include "widgets/navigator.h"
#include "widgets/sparkline.h"
#include "widgets/text_field.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace tarvik::testing {
namespace {

using Samples = QList<MonitorSample>;

MonitorSample measured(double download, double upload = 20) {
    return ScriptedMonitor::measured(download, upload);
}

MonitorSample failed(const QString& error) {
    return ScriptedMonitor::failed(error);
}

Samples repeated(int n, double download) {
    return Samples(n, measured(download));
}

// The consent dialog's answer, without the dialog: agreeing records the agreement first.
QCoro::Task<std::optional<InternetTestConsent>> answer(SettingsService* settings, bool agree) {
    if (agree) {
        settings->acceptInternetTestDisclosure();
    }
    co_return InternetTestConsent::granted(*settings);
}

class ScheduleScreenTest : public ScreenTest {
protected:
    explicit ScheduleScreenTest(HarnessOptions options = {}) : ScreenTest(std::move(options)) {}

    // The screen on the script's clock; `agree` answers its consent requests.
    ScheduleScreen* openScreen(bool agree = true) {
        SettingsService* settings = &h.settings();
        auto* screen = new ScheduleScreen({nav(), *shell}, h.monitorController(),
                                          {.requestConsent =
                                               [this, settings, agree](QWidget*) {
                                                   ++consentRequests;
                                                   return answer(settings, agree);
                                               },
                                           .settings = settings,
                                           .client = &h.client()},
                                          h.monitor.clock());
        nav().push(screen);
        settle();
        return screen;
    }
    void chooseLan(const QString& address = QStringLiteral("192.168.1.20"),
                   const QString& port = QStringLiteral("52520")) {
        click("monitorTargetLan");
        setField("monitorAddressEdit", address);
        setField("monitorPortEdit", port);
    }
    void setField(const char* name, const QString& text) {
        auto* edit = need<QLineEdit>(name);
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(edit, text);
        }
    }
    // Starts a LAN session that runs `samples` and waits until all have been shown.
    void runLan(const Samples& samples) {
        h.monitor.queue() = samples;
        chooseLan();
        click("monitorStart");
        ASSERT_TRUE(waitUntil([&] { return snapshotSize() == samples.size(); }));
        settle();
    }
    qsizetype snapshotSize() {
        const std::optional<MonitorSnapshot>& s = h.monitorController().snapshot();
        return s ? s->samples.size() : -1;
    }
    QStringList rowTexts() {
        QStringList texts;
        for (auto* row : top()->findChildren<MonitorSampleRow*>()) {
            if (row->isVisibleTo(top())) {
                texts << row->findChild<QLabel*>(QStringLiteral("monitorSampleText"))->text();
            }
        }
        return texts;
    }
    QStringList rowTimes() {
        QStringList times;
        for (auto* row : top()->findChildren<MonitorSampleRow*>()) {
            if (row->isVisibleTo(top())) {
                times << row->findChild<QLabel*>(QStringLiteral("monitorSampleTime"))->text();
            }
        }
        return times;
    }

    int consentRequests = 0;
};

TEST_F(ScheduleScreenTest, InvalidAddressOrPortShowsTheFieldErrorsAndStartsNothing) {
    const struct {
        const char* address;
        const char* port;
        std::optional<QString> addressError;
        std::optional<QString> portError;
    } cases[] = {
        {"", "52520", QStringLiteral("Enter a host name or IP address to probe."), std::nullopt},
        {"192.168.1.20", "", std::nullopt, QStringLiteral("Enter a port between 1 and 65535.")},
        {"  ", "70000", QStringLiteral("Enter a host name or IP address to probe."),
         QStringLiteral("Enter a port between 1 and 65535.")},
        {"192.168.1.20", "0", std::nullopt, QStringLiteral("Enter a port between 1 and 65535.")},
    };
    openScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + ":" + c.port);
        chooseLan(QString::fromLatin1(c.address), QString::fromLatin1(c.port));
        click("monitorStart");
        EXPECT_EQ(need<TextField>("monitorAddress")->error(), c.addressError);
        EXPECT_EQ(need<TextField>("monitorPort")->error(), c.portError);
        EXPECT_FALSE(h.monitorController().isRunning());
        EXPECT_EQ(h.monitor.enginesMade(), 0);
    }
    // Corrected, the errors go and the session starts against the trimmed address (the
    // running session folds the set-up into one line).
    chooseLan(QStringLiteral(" 192.168.1.20 "), QStringLiteral("52520"));
    EXPECT_EQ(need<TextField>("monitorAddress")->error(), std::nullopt);
    EXPECT_EQ(need<TextField>("monitorPort")->error(), std::nullopt);
    click("monitorStart");
    EXPECT_EQ(text("monitorSessionSummary"), "Watching 192.168.1.20:52520, every 1 hour");
    EXPECT_TRUE(h.monitorController().isRunning());
    EXPECT_EQ(h.monitor.enginesMade(), 1);
    EXPECT_EQ(h.monitor.enginesWithConsent(), 0);
    EXPECT_EQ(consentRequests, 0);  // a LAN target needs no agreement
}

TEST_F(ScheduleScreenTest, TheConsentDialogDecidesWhetherAnInternetSessionStarts) {
    // Through the shell's real dialog: declining leaves the notice and nothing started.
    const struct {
        const char* button;
        bool notice;
        bool running;
    } answers[] = {{"consentDecline", true, false}, {"consentAgree", false, true}};
    openFromHome("toolMonitoring");
    ASSERT_EQ(topName(), "scheduleScreen");
    for (const auto& a : answers) {
        SCOPED_TRACE(a.button);
        click("monitorStart");
        auto* dialog = shell->findChild<QDialog*>(QStringLiteral("internetConsentDialog"));
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(need(a.button, dialog), Qt::LeftButton);
        settle();
        EXPECT_EQ(shown("monitorConsentRefusedCard"), a.notice);
        EXPECT_EQ(h.monitorController().isRunning(), a.running);
        EXPECT_EQ(h.monitor.enginesWithConsent(), a.running ? 1 : 0);
    }
    EXPECT_EQ(h.monitor.enginesMade(), 1);
    EXPECT_TRUE(h.settings().internetTestDisclosureAccepted());
}

TEST_F(ScheduleScreenTest, NotStartedNoticeNamesWhatHappenedAndGoesWithTheLanOption) {
    openScreen(false);
    click("monitorStart");
    ASSERT_TRUE(shown("monitorConsentRefusedCard"));
    QWidget* notice = need("monitorConsentRefusedCard");
    EXPECT_EQ(text("noticeTitle", notice), "Not started");
    EXPECT_TRUE(text("noticeBody", notice).startsWith("Nothing was started and no data was sent."));
    EXPECT_FALSE(h.monitorController().isRunning());
    EXPECT_EQ(h.monitor.enginesMade(), 0);
    EXPECT_FALSE(h.monitorController().snapshot().has_value());
    click("monitorTargetLan");
    EXPECT_FALSE(shown("monitorConsentRefusedCard"));
    EXPECT_TRUE(shown("monitorAddress"));
}

TEST_F(ScheduleScreenTest, LeavingDuringTheConsentDialogStartsNothing) {
    openFromHome("toolMonitoring");
    click("monitorStart");
    auto* dialog = shell->findChild<QDialog*>(QStringLiteral("internetConsentDialog"));
    ASSERT_NE(dialog, nullptr);
    nav().pop();
    settle();
    ASSERT_EQ(topName(), "homeScreen");
    QTest::mouseClick(need("consentAgree", dialog), Qt::LeftButton);
    settle();
    EXPECT_FALSE(h.monitorController().isRunning());
    EXPECT_EQ(h.monitor.enginesMade(), 0);
}

TEST_F(ScheduleScreenTest, LiveSectionFollowsTheSeries) {
    const struct {
        const char* name;
        Samples samples;
        QString progress;
        QString count;
        bool chart;
        bool alert;
        QString newestRow;
    } series[] = {
        {"first run",
         {measured(94.25, 18.5)},
         "Building a baseline \u2014 7 more runs before a regression can be flagged.",
         "1 run this session, every 1 hour",
         false,
         false,
         "94.3 / 18.5 Mbps \u00B7 1.4 ms"},
        {"one measured among failures",
         {failed(QStringLiteral("Stopped")), measured(80), failed(QStringLiteral("Timed out"))},
         "The last run couldn't complete.",
         "3 runs this session, every 1 hour",
         false,
         false,
         "Couldn't complete \u2014 Timed out"},
        // Two failures in a row are an outage: its card shows.
        {"two measured, then two failures",
         {measured(90), measured(95), failed(QStringLiteral("Connection refused")),
          failed(QStringLiteral("Connection refused"))},
         "The last 2 runs couldn't complete.",
         "4 runs this session, every 1 hour",
         true,
         true,
         "Couldn't complete \u2014 Connection refused"},
        {"a drop that lasts", repeated(5, 100) + repeated(3, 60),
         "3 of 3 runs in a row below the 100.0 Mbps baseline.", "8 runs this session, every 1 hour",
         true, true, "60.0 / 20.0 Mbps \u00B7 1.4 ms"},
    };
    openScreen();
    for (const auto& s : series) {
        SCOPED_TRACE(s.name);
        runLan(s.samples);
        EXPECT_EQ(text("monitorProgressLine"), s.progress);
        EXPECT_EQ(text("monitorCountLine"), s.count);
        EXPECT_EQ(shown("monitorChart"), s.chart);
        EXPECT_EQ(shown("monitorChartPlaceholder"), !s.chart);
        EXPECT_EQ(shown("monitorAlertCard"), s.alert);
        ASSERT_FALSE(rowTexts().isEmpty());
        EXPECT_EQ(rowTexts().front(), s.newestRow);
        click("monitorStop");
    }
}

TEST_F(ScheduleScreenTest, ChartAppearsWithTheSecondMeasuredRun) {
    openScreen();
    runLan({measured(410)});
    EXPECT_EQ(text("monitorChartPlaceholder"),
              "The chart appears once there are two measured runs.");
    EXPECT_FALSE(shown("monitorChart"));
    h.monitor.queue() << failed(QStringLiteral("Timed out")) << measured(380);
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 3; }));
    settle();
    ASSERT_TRUE(shown("monitorChart"));
    EXPECT_FALSE(shown("monitorChartPlaceholder"));
    EXPECT_EQ(need<Sparkline>("monitorChart")->values(), QList<double>({410, 380}));
    EXPECT_EQ(need<Sparkline>("monitorChart")->height(), 32);
}

TEST_F(ScheduleScreenTest, NewestTwelveRunsAreListedNewestFirst) {
    Samples samples;
    for (int i = 1; i <= 13; ++i) {
        samples << measured(100 + i);
    }
    openScreen();
    runLan(samples);
    const QStringList texts = rowTexts();
    ASSERT_EQ(texts.size(), ScheduleScreen::kListedRuns);
    EXPECT_TRUE(texts.front().startsWith("113.0 / ")) << texts.front().toStdString();
    EXPECT_TRUE(texts.back().startsWith("102.0 / ")) << texts.back().toStdString();
    EXPECT_EQ(text("monitorCountLine"), "13 runs this session, every 1 hour");
    // Runs an hour apart by the script's clock, seen when the 14th run has started (the status
    // line says so): an hour after the 13th.
    const QStringList times = rowTimes();
    EXPECT_EQ(text("monitorStatusLine"), "Running now \u00B7 watching.");
    EXPECT_EQ(times.front(), "1h ago");
    EXPECT_EQ(times.back(), "12h ago");
}

TEST_F(ScheduleScreenTest, AlertCardShowsTheAlertAndWhenItWasRaised) {
    openScreen();
    // Two more low runs after the alert raise no second one: the card keeps the first.
    runLan(repeated(5, 100) + repeated(5, 60));
    EXPECT_EQ(text("monitorProgressLine"), "5 runs in a row below the 100.0 Mbps baseline.");
    ASSERT_TRUE(shown("monitorAlertCard"));
    QWidget* card = need("monitorAlertCard");
    EXPECT_EQ(text("monitorAlertTitle", card), "Tarvik: 192.168.1.20:52520 has slowed");
    EXPECT_EQ(text("monitorAlertBody", card),
              "3 runs in a row at 60.0 Mbps or below, against a baseline of 100.0 Mbps \u2014 "
              "about 40% down.");
    // Raised with the 8th run, seen when the 11th has started.
    EXPECT_EQ(text("monitorAlertRaised", card), "Raised 3h ago");
    EXPECT_EQ(card->grab().toImage().pixelColor(card->width() / 2, 4), QColor(0x3B, 0x1D, 0x1D));
}

TEST_F(ScheduleScreenTest, WhileRunningTheSetupIsOneLineAndStopKeepsTheLastSnapshot) {
    openScreen();
    runLan({measured(300), measured(310)});
    const char* controls[] = {"monitorTargetInternet", "monitorTargetLan", "monitorAddress",
                              "monitorPort", "monitorInterval"};
    // The locked set-up is folded into one line, so what the session does is in view.
    for (const char* name : controls) {
        EXPECT_FALSE(shown(name)) << name;
    }
    EXPECT_EQ(text("monitorSessionSummary"), "Watching 192.168.1.20:52520, every 1 hour");
    EXPECT_EQ(need<QAbstractButton>("monitorStop")->text(), "Stop monitoring");
    EXPECT_FALSE(shown("monitorStart"));

    click("monitorStop");
    EXPECT_FALSE(h.monitorController().isRunning());
    EXPECT_EQ(h.monitor.cancels(), 1);
    EXPECT_EQ(need<QAbstractButton>("monitorStart")->text(), "Start monitoring");
    EXPECT_FALSE(shown("monitorSessionSummary"));
    for (const char* name : controls) {
        EXPECT_TRUE(shown(name)) << name;
        EXPECT_TRUE(need(name)->isEnabled()) << name;
    }
    // The third run was under way at 11:00 by the script's clock: it is dropped, not counted.
    EXPECT_EQ(text("monitorStatusLine"), "Stopped at 11:00 after 2 runs.");
    EXPECT_FALSE(shown("monitorProgressLine"));  // "Building a baseline" no longer holds
    EXPECT_EQ(text("monitorCountLine"), "2 runs this session, every 1 hour");
    EXPECT_EQ(rowTexts().size(), 2);
    EXPECT_TRUE(shown("monitorChart"));

    // A new start is a new session: a fresh engine and an empty series.
    h.monitor.queue() = {measured(200)};
    click("monitorStart");
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 1; }));
    settle();
    EXPECT_EQ(h.monitor.enginesMade(), 2);
    EXPECT_EQ(text("monitorCountLine"), "1 run this session, every 1 hour");
}

// The waits between runs hold until the test lets them end; the clock stands at 09:00.
class ScheduleScreenHeldWaits : public ScheduleScreenTest {
protected:
    void SetUp() override {
        // Before the shell: its home screen shows the controller's session on its tile.
        MonitorControllerOptions options = h.monitor.options();
        options.timing.delay =
            [gate = QPointer<SignalFlag>(&waitsEnd)](std::chrono::milliseconds) -> QCoro::Task<> {
            if (gate) {
                co_await gate->wait();
            }
        };
        h.app().provide<MonitorController>(
            [options] { return std::make_unique<MonitorController>(options); });
        ScheduleScreenTest::SetUp();
    }
    void TearDown() override {
        waitsEnd.raise();
        ScheduleScreenTest::TearDown();
    }

    SignalFlag waitsEnd;
};

TEST_F(ScheduleScreenHeldWaits, TheStatusLineSaysWhatRunsNowWhatIsNextAndWhenItStopped) {
    openScreen();
    chooseLan();
    click("monitorStart");  // the first run holds: nothing is queued yet
    ASSERT_TRUE(waitUntil([&] { return h.monitor.runsStarted() == 1; }));
    settle();
    EXPECT_EQ(text("monitorStatusLine"), "Running now \u00B7 building a baseline, 8 more runs.");

    h.monitor.queue() << measured(100);
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 1; }));
    settle();
    EXPECT_EQ(text("monitorStatusLine"),
              "Next run at 10:00 \u00B7 building a baseline, 7 more runs.");
    ASSERT_FALSE(rowTexts().isEmpty());

    click("monitorStop");
    EXPECT_EQ(text("monitorStatusLine"), "Stopped at 09:00 after 1 run.");
    EXPECT_EQ(rowTexts().size(), 1);
}

// The home screen's Monitoring tile: its subtitle in full, before any cut for width.
QString tileLine(QWidget* home) {
    auto* tile = home->findChild<QWidget*>(QStringLiteral("toolMonitoring"));
    auto* subtitle = tile ? tile->findChild<ElidedLabel*>(QStringLiteral("tileSubtitle")) : nullptr;
    return subtitle ? subtitle->fullText() : QStringLiteral("(no tile)");
}

MonitorSample fromOfficeNas(MonitorSample sample) {
    sample.peerName = QStringLiteral("Office NAS");
    return sample;
}

TEST_F(ScheduleScreenHeldWaits, TheSessionOutlivesTheScreenAndTheHomeTileSaysHowItStands) {
    QWidget* home = top();
    EXPECT_EQ(tileLine(home), "Scheduled re-tests that spot regressions");
    openFromHome("toolMonitoring");
    chooseLan(QStringLiteral("10.77.0.2"));
    h.monitor.queue() << fromOfficeNas(measured(300));
    click("monitorStart");
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 1; }));

    // Back home and on to other screens: the session runs on, and the tile says so.
    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    ASSERT_EQ(topName(), "homeScreen");
    EXPECT_TRUE(h.monitorController().isRunning());
    EXPECT_EQ(tileLine(home), "Watching Office NAS\u00A0\u00B7 next run 10:00");
    openFromHome("toolSettings");
    openFromHome("toolHistory");
    nav().popToFirst();
    settle();
    EXPECT_TRUE(h.monitorController().isRunning());
    EXPECT_EQ(h.monitor.cancels(), 0);

    // Coming back shows the live session, not a fresh form.
    openFromHome("toolMonitoring");
    EXPECT_TRUE(shown("monitorStop"));
    EXPECT_EQ(text("monitorSessionSummary"), "Watching Office NAS, every 1 hour");
    EXPECT_EQ(rowTexts().size(), 1);

    // The server stops answering while the user is elsewhere: the tile shows the outage.
    nav().popToFirst();
    settle();
    const MonitorSample refused = failed(QStringLiteral("Could not reach 10.77.0.2:52520."));
    h.monitor.queue() << refused << refused;
    waitsEnd.raise();
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 3; }));
    settle();
    EXPECT_EQ(tileLine(home), "Office NAS stopped answering");
    h.monitor.queue() << fromOfficeNas(measured(290));
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 4; }));
    settle();
    EXPECT_TRUE(tileLine(home).startsWith("Watching Office NAS\u00A0\u00B7 "))
        << tileLine(home).toStdString();

    // Stopped from its screen, the tile goes back to what the tool does.
    openFromHome("toolMonitoring");
    click("monitorStop");
    nav().popToFirst();
    settle();
    EXPECT_EQ(tileLine(home), "Scheduled re-tests that spot regressions");
}

TEST_F(ScheduleScreenTest, StartAndStopBringTheTopIntoViewAndTheFocusToTheButtonInPlace) {
    shell->resize(400, 700);
    QApplication::setActiveWindow(shell.get());
    openScreen();
    chooseLan();
    auto* scroll = top()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // At the smallest window the start button lies below the fold: the user scrolls to it.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
    auto* start = need<QAbstractButton>("monitorStart");
    start->setFocus();
    QTest::keyClick(start, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return h.monitorController().isRunning(); }));
    settle();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(shown("monitorStatusLine"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "monitorStop");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_FALSE(h.monitorController().isRunning());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "monitorStart");
}

TEST_F(ScheduleScreenTest, AFieldErrorGoesOnceTheFieldIsValid) {
    openScreen();
    chooseLan(QString(), QStringLiteral("0"));
    click("monitorStart");
    ASSERT_TRUE(need<TextField>("monitorAddress")->error().has_value());
    ASSERT_TRUE(need<TextField>("monitorPort")->error().has_value());

    // Still invalid (at every keystroke): the error stays; valid: it goes while the user types,
    // before any start.
    setField("monitorAddressEdit", QStringLiteral("/status"));
    EXPECT_TRUE(need<TextField>("monitorAddress")->error().has_value());
    setField("monitorAddressEdit", QStringLiteral("192.168.1.20"));
    EXPECT_EQ(need<TextField>("monitorAddress")->error(), std::nullopt);
    EXPECT_TRUE(need<TextField>("monitorPort")->error().has_value());
    setField("monitorPortEdit", QStringLiteral("52520"));
    EXPECT_EQ(need<TextField>("monitorPort")->error(), std::nullopt);
    EXPECT_EQ(need<QLineEdit>("monitorPortEdit")->accessibleDescription(), QString());
    EXPECT_FALSE(h.monitorController().isRunning());
}

TEST_F(ScheduleScreenTest, AnIpv6AddressIsAcceptedWithOrWithoutBrackets) {
    const struct {
        const char* typed;
        const char* summary;
    } cases[] = {
        {"[fd00::20]", "Watching [fd00::20]:52520, every 1 hour"},
        {"fd00::20", "Watching [fd00::20]:52520, every 1 hour"},
    };
    openScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        h.monitor.queue() = {measured(100)};
        chooseLan(QString::fromLatin1(c.typed));
        click("monitorStart");
        ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 1; }));
        settle();
        ASSERT_TRUE(h.monitor.lastTarget().has_value());
        EXPECT_EQ(h.monitor.lastTarget()->baseUrl(), "http://[fd00::20]:52520");
        EXPECT_EQ(text("monitorSessionSummary"), c.summary);
        click("monitorStop");
    }
}

TEST_F(ScheduleScreenTest, AFailedRunsReasonIsShownWholeAndReadOut) {
    const QString reason = QStringLiteral(
        "Could not reach 192.168.1.20:52520. Check that Tarvik's server is running there and "
        "that nothing on the way blocks port 52520.");
    openScreen();
    runLan({measured(100), failed(reason)});
    const QList<MonitorSampleRow*> rows = top()->findChildren<MonitorSampleRow*>();
    ASSERT_EQ(rows.size(), 2);
    auto* failedText = rows.front()->findChild<QLabel*>(QStringLiteral("monitorSampleText"));
    ASSERT_NE(failedText, nullptr);
    const QString whole = QStringLiteral("Couldn't complete \u2014 ") + reason;
    EXPECT_EQ(failedText->text(), whole);
    EXPECT_TRUE(failedText->wordWrap());
    EXPECT_EQ(failedText->accessibleName(), whole);
    // Wrapped within the row at the narrowest window, not cut off at its edge.
    shell->resize(400, 700);
    settle();
    EXPECT_GT(failedText->height(), failedText->fontMetrics().lineSpacing() * 2);
    EXPECT_LE(failedText->geometry().right(), rows.front()->width());
    auto* measuredText = rows.back()->findChild<QLabel*>(QStringLiteral("monitorSampleText"));
    EXPECT_EQ(measuredText->accessibleName(), "100.0 / 20.0 Mbps \u00B7 1.4 ms");
}

TEST_F(ScheduleScreenTest, TheSetUpOfTheLastStartIsRememberedAndAFailedSaveIsSaid) {
    // What an earlier start left in the settings fills the form.
    h.preferences().values = {{"monitor_target", "lan"},
                              {"monitor_address", "10.77.0.2"},
                              {"monitor_port", "52521"},
                              {"monitor_interval_minutes", "30"}};
    openScreen();
    EXPECT_TRUE(need<QRadioButton>("radioButton", need("monitorTargetLan"))->isChecked());
    EXPECT_EQ(need<QLineEdit>("monitorAddressEdit")->text(), "10.77.0.2");
    EXPECT_EQ(need<QLineEdit>("monitorPortEdit")->text(), "52521");
    EXPECT_EQ(need<QComboBox>("monitorInterval")->currentText(), "30 minutes");

    // A start saves what it started with.
    setField("monitorAddressEdit", QStringLiteral("10.77.0.9"));
    need<QComboBox>("monitorInterval")->setCurrentIndex(3);
    settle();
    h.monitor.queue() = {measured(300)};
    click("monitorStart");
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 1; }));
    EXPECT_EQ(h.preferences().values.value("monitor_target"), "lan");
    EXPECT_EQ(h.preferences().values.value("monitor_address"), "10.77.0.9");
    EXPECT_EQ(h.preferences().values.value("monitor_port"), "52521");
    EXPECT_EQ(h.preferences().values.value("monitor_interval_minutes"), "180");
    EXPECT_FALSE(shown("monitorSetupNotSaved"));
    click("monitorStop");

    // A settings file that refuses the write: the session starts all the same, and the screen
    // says why the set-up will not be there next time.
    h.preferences().failWrites = true;
    h.monitor.queue() = {measured(300)};
    click("monitorStart");
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 1; }));
    settle();
    EXPECT_TRUE(h.monitorController().isRunning());
    EXPECT_EQ(text("monitorSetupNotSaved"),
              "Tarvik could not remember this set-up for next time: preferences: the settings "
              "file is read-only");
}

TEST_F(ScheduleScreenTest, TheAddressFieldOffersTheServersDiscoveryKnows) {
    h.mdns().announce(
        {tarvikService(QStringLiteral("Office NAS"), 52520, QStringLiteral("10.77.0.2"))});
    openScreen();
    click("monitorTargetLan");
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return find("monitorKnownServer") != nullptr;
    }));
    auto* choice = need<QAbstractButton>("monitorKnownServer");
    EXPECT_EQ(choice->text(), "Office NAS \u00B7 10.77.0.2:52520");
    click("monitorKnownServer");
    EXPECT_EQ(need<QLineEdit>("monitorAddressEdit")->text(), "10.77.0.2");
    EXPECT_EQ(need<QLineEdit>("monitorPortEdit")->text(), "52520");

    // The session calls the server by the name it was chosen by, before any run has heard it.
    click("monitorStart");
    ASSERT_TRUE(waitUntil([&] { return h.monitor.runsStarted() == 1; }));
    settle();
    ASSERT_TRUE(h.monitor.lastTarget());
    EXPECT_EQ(h.monitor.lastTarget()->host, "10.77.0.2");
    EXPECT_EQ(text("monitorSessionSummary"), "Watching Office NAS, every 1 hour");
    click("monitorStop");

    // Typing an address still works, and it is a server of its own.
    setField("monitorAddressEdit", QStringLiteral("10.77.0.3"));
    h.monitor.queue() = {measured(300)};
    click("monitorStart");
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 1; }));
    settle();
    EXPECT_EQ(text("monitorSessionSummary"), "Watching 10.77.0.3:52520, every 1 hour");
}

TEST_F(ScheduleScreenTest, DataUseLineFollowsTheTargetTheIntervalAndTheMeasuredSpeed) {
    openScreen();
    EXPECT_EQ(text("monitorDataUse"),
              "Each run moves real data to and from Cloudflare, in both directions, for about ten "
              "seconds each way. Run one and Tarvik will estimate the daily total from your own "
              "speed.");
    runLan({measured(100, 20)});
    EXPECT_EQ(text("monitorDataUse"),
              "This test stays on your own network \u2014 the traffic never leaves it and costs "
              "you nothing in data.");
    click("monitorStop");
    click("monitorTargetInternet");
    EXPECT_EQ(text("monitorDataUse"),
              "About 150 MB per run at your measured speed \u2014 roughly 3.6 GB a day at this "
              "interval. That is real data on a metered connection.");
    auto* intervals = need<QComboBox>("monitorInterval");
    ASSERT_NE(intervals, nullptr);
    QStringList labels;
    for (int i = 0; i < intervals->count(); ++i) {
        labels << intervals->itemText(i);
    }
    EXPECT_EQ(labels, QStringList({"15 minutes", "30 minutes", "1 hour", "3 hours", "6 hours"}));
    EXPECT_EQ(intervals->currentText(), "1 hour");
    intervals->setCurrentIndex(0);
    settle();
    EXPECT_EQ(text("monitorDataUse"),
              "About 150 MB per run at your measured speed \u2014 roughly 14.4 GB a day at this "
              "interval. That is real data on a metered connection.");
    EXPECT_EQ(need<QComboBox>("monitorInterval")->currentText(), "15 minutes");
}

TEST_F(ScheduleScreenTest, BeforeItsFirstRunTheDataUseEstimateStartsFromTheNewestInternetTest) {
    h.history().insertInternet({.dlMbps = 40, .ulMbps = 10, .pingMs = 20});
    h.history().insertInternet({.dlMbps = 100, .ulMbps = 20, .pingMs = 15});  // the newest
    openFromHome("toolMonitoring");
    EXPECT_EQ(text("monitorDataUse"),
              "About 150 MB per run at your measured speed \u2014 roughly 3.6 GB a day at this "
              "interval. That is real data on a metered connection.");
}

// Says whether alerts also reach the desktop, as the platform notice must.
class FixedAlerter final : public MonitorAlerter {
public:
    explicit FixedAlerter(bool desktop) : _desktop(desktop) {}
    QCoro::Task<> prepare() override { co_return; }
    QCoro::Task<> deliver(MonitorAlert) override { co_return; }
    bool showsDesktopNotifications() const override { return _desktop; }

private:
    bool _desktop;
};

TEST(ScheduleScreenNotice, PlatformNoticeSaysWhereAlertsAppear) {
    const struct {
        bool desktop;
        const char* lastSentence;
    } cases[] = {
        {false, "Alerts appear on this screen rather than as system notifications."},
        {true, "Alerts appear on this screen and as desktop notifications."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        AppHarness h;
        MonitorControllerOptions options = h.monitor.options();
        options.alerter = std::make_shared<FixedAlerter>(c.desktop);
        h.app().provide<MonitorController>(
            [options] { return std::make_unique<MonitorController>(options); });
        auto shell = h.makeShell();
        shell->open(Destination::schedule);
        settle();
        QWidget* notice =
            shell->navigation().top()->findChild<QWidget*>(QStringLiteral("monitorPlatformNotice"));
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("noticeTitle"))->text(),
                  "Runs while Tarvik is open on this computer");
        const QString body = notice->findChild<QLabel*>(QStringLiteral("noticeBody"))->text();
        // Where monitoring goes on, what ends it, and how to monitor without a window.
        EXPECT_TRUE(
            body.startsWith("Monitoring goes on while you use the rest of Tarvik, for as "
                            "long as its window is open;"))
            << body.toStdString();
        EXPECT_TRUE(body.contains("Closing the window stops it."));
        EXPECT_TRUE(body.contains("systemctl enable --now tarvik-monitor@NAME"));
        EXPECT_TRUE(body.endsWith(QString::fromLatin1(c.lastSentence))) << body.toStdString();
    }
}

// A session bus of the test's own, made before the app that talks to it.
struct OwnSessionBus {
    PrivateSessionBus bus;
};

// The whole app as the root builds it, the monitor's runs scripted, its desktop notifications
// going over D-Bus to whatever answers on the test's own bus.
class ScheduleScreenDesktopAlerts : protected OwnSessionBus, public ScheduleScreenTest {
protected:
    ScheduleScreenDesktopAlerts()
        : ScheduleScreenTest(HarnessOptions{.desktopNotifications = [this] {
              return std::make_unique<DBusDesktopNotifications>(
                  bus.connect(QStringLiteral("app")),
                  DBusDesktopNotifications::Timeouts{.available = std::chrono::seconds(1),
                                                     .show = std::chrono::seconds(2)});
          }}) {}

    void SetUp() override {
        ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
        ScheduleScreenTest::SetUp();
    }
    QString noticeBody() {
        QWidget* notice = find("monitorPlatformNotice");
        return notice ? text("noticeBody", notice) : QString();
    }
    // Five runs at 100 Mbps, then three at 60: the eighth raises the alert.
    void runUntilTheAlert() {
        runLan(repeated(5, 100) + repeated(3, 60));
        ASSERT_TRUE(shown("monitorAlertCard"));
    }
};

TEST_F(ScheduleScreenDesktopAlerts, WithANotificationServiceTheAlertReachesTheDesktopOnce) {
    NotificationServiceStandin service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.registered());
    openFromHome("toolMonitoring");
    EXPECT_TRUE(waitUntil([&] {
        return noticeBody().endsWith("Alerts appear on this screen and as desktop notifications.");
    })) << noticeBody().toStdString();

    runUntilTheAlert();
    ASSERT_TRUE(waitUntil([&] { return !service.received.isEmpty(); }));
    // One more low run continues the same streak: nothing new reaches the desktop.
    h.monitor.queue() << measured(60);
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 9; }));
    settle();
    ASSERT_EQ(service.received.size(), 1);
    EXPECT_EQ(service.received.front().summary, "Tarvik: 192.168.1.20:52520 has slowed");
    EXPECT_EQ(service.received.front().body,
              "3 runs in a row at 60.0 Mbps or below, against a baseline of 100.0 Mbps \u2014 "
              "about 40% down.");
    EXPECT_EQ(text("monitorAlertTitle", need("monitorAlertCard")),
              service.received.front().summary);
}

TEST_F(ScheduleScreenDesktopAlerts, AnOutageAndItsEndReachTheDesktopWhileAnotherScreenIsOpen) {
    NotificationServiceStandin service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.registered());
    openFromHome("toolMonitoring");
    EXPECT_TRUE(waitUntil([&] {
        return noticeBody().endsWith("Alerts appear on this screen and as desktop notifications.");
    })) << noticeBody().toStdString();
    h.monitor.queue() = {fromOfficeNas(measured(300))};
    chooseLan(QStringLiteral("10.77.0.2"));
    click("monitorStart");
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 1; }));

    openFromHome("toolSettings");  // the user is elsewhere when the server goes away
    const QString refused = QStringLiteral(
        "Could not reach 10.77.0.2:52520. Check that Tarvik's server is running there.");
    h.monitor.queue() << failed(refused);
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 2; }));
    settle();
    EXPECT_TRUE(service.received.isEmpty());  // one failed run is not an outage
    h.monitor.queue() << failed(refused) << failed(refused);
    ASSERT_TRUE(waitUntil([&] { return snapshotSize() == 4; }));
    ASSERT_TRUE(waitUntil([&] { return !service.received.isEmpty(); }));
    settle();
    ASSERT_EQ(service.received.size(), 1);  // once per outage
    EXPECT_EQ(service.received.front().summary, "Office NAS stopped answering");
    EXPECT_EQ(service.received.front().body, "2 runs in a row couldn't complete. " + refused);

    h.monitor.queue() << fromOfficeNas(measured(295));
    ASSERT_TRUE(waitUntil([&] { return service.received.size() == 2; }));
    // The script's runs are an hour apart: the outage ran from the second run's start to the
    // fifth's.
    EXPECT_EQ(service.received.at(1).summary, "Office NAS is answering again");
    EXPECT_EQ(service.received.at(1).body,
              "The outage lasted 3 hours: 3 runs in a row couldn't complete.");

    openFromHome("toolMonitoring");
    ASSERT_TRUE(shown("monitorAlertCard"));
    EXPECT_EQ(text("monitorAlertTitle", need("monitorAlertCard")), "Office NAS is answering again");
}

TEST_F(ScheduleScreenDesktopAlerts, WithoutOneAlertsStayOnTheScreenAndNothingFails) {
    openFromHome("toolMonitoring");
    EXPECT_TRUE(waitUntil([&] {
        return noticeBody().endsWith(
            "Alerts appear on this screen rather than as system notifications.");
    })) << noticeBody().toStdString();

    runUntilTheAlert();
    EXPECT_TRUE(h.monitorController().isRunning());
    EXPECT_EQ(h.monitorController().failure(), std::nullopt);
    EXPECT_EQ(text("monitorAlertTitle", need("monitorAlertCard")),
              "Tarvik: 192.168.1.20:52520 has slowed");
}

TEST_F(ScheduleScreenTest, OpensFromTheHomeTileAndTheHistoryClock) {
    const struct {
        const char* from;
        std::function<void()> open;
    } ways[] = {
        {"home tile", [this] { openFromHome("toolMonitoring"); }},
        {"history clock",
         [this] {
             openFromHome("toolHistory");
             click("historySchedule");
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.from);
        way.open();
        ASSERT_EQ(topName(), "scheduleScreen");
        EXPECT_EQ(need<TitleBar>("titleBar")->title(), "Scheduled Monitoring");
        EXPECT_TRUE(need<QRadioButton>("radioButton", need("monitorTargetInternet"))->isChecked());
        EXPECT_FALSE(shown("monitorAddress"));
        EXPECT_EQ(text("noticeTitle", need("monitorRuleNotice")), "When Tarvik will tell you");
        EXPECT_FALSE(shown("monitorProgressLine"));
    }
}

}  // namespace
}  // namespace tarvik::testing
