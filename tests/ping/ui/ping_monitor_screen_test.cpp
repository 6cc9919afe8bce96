#include "core/format.h"
#include "ping/ping_monitor.h"
#include "ping/ping_monitor_controller.h"
#include "ping/ui/host_trend_chart.h"
#include "ping/ui/probe_strip.h"
#include "platform/linux/dbus_desktop_notifications.h"
#include "support/notification_service_standin.h"
#include "support/private_session_bus.h"
#include "support/screen_fixture.h"
#include "support/scripted_pings.h"
#include "widgets/choice_chip.h"
#include "widgets/sparkline.h"
#include "widgets/theme.h"

#include <QImage>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace tarvik {
namespace {

using testing::pingAnswers;

class PingScreenTest : public testing::ScreenTest {
protected:
    PingScreenTest() {
        // Every session plays `answers` on the engine thread instead of probing.
        h.app().provide<PingMonitorController>([this] {
            return std::make_unique<PingMonitorController>(PingMonitorController::Options{
                .engineThread = &h.app().engineThread(),
                .settings = [this] { return testing::scriptedPingSettings(answers, released); },
                .icmpAccess = [this] { return icmp; }});
        });
    }

    PingMonitorController& controller() { return h.app().get<PingMonitorController>(); }
    void open() { openFromHome("toolPingMonitor"); }
    void setField(const char* key, const QString& text) {
        auto* edit = need<QWidget>(key)->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    QString fieldError(const char* key) {
        for (QLabel* label : need<QWidget>(key)->findChildren<QLabel*>()) {
            if (label->isVisibleTo(top()) && label->property("tone") == "error") {
                return label->text();
            }
        }
        return {};
    }
    // Every label's text inside the element, one per line.
    QString allText(const char* key) {
        QString all;
        for (QLabel* label : need<QWidget>(key)->findChildren<QLabel*>()) {
            all += label->text() + u'\n';
        }
        return all;
    }
    // Starts and waits for the script's last answer to be shown.
    void runScript() {
        click("pingStartButton");
        ASSERT_TRUE(testing::waitUntil([&] {
            return controller().snapshot() && controller().snapshot()->attempts == answers.size();
        }));
        settle();
    }

    QList<PingProbeResult> answers;
    // When set, the session waits after this many attempts until the test raises it.
    std::shared_ptr<std::atomic<int>> released;
    // What the system allows; most tests run where ICMP cannot be sent, so TCP is the default.
    IcmpAccess icmp{std::nullopt, QStringLiteral("ICMP echo is not available: the reason.")};
};

const IcmpAccess kDatagram{IcmpSocketKind::datagram, {}};

TEST_F(PingScreenTest, OpensFromTheHomeTileIdleWithTheDefaultTarget) {
    EXPECT_TRUE(shell->canOpen(Destination::pingMonitor));
    open();
    ASSERT_EQ(topName(), "pingMonitorScreen");
    EXPECT_EQ(need<QWidget>("pingHostField")->findChild<QLineEdit*>()->text(), "1.1.1.1");
    EXPECT_EQ(need<QWidget>("pingPortField")->findChild<QLineEdit*>()->text(), "443");
    EXPECT_TRUE(shown("pingIdleCard"));
    EXPECT_FALSE(shown("pingLossValue"));
    EXPECT_EQ(need<QAbstractButton>("pingStartButton")->text(), "Start");
    EXPECT_TRUE(text("pingMethodNote").contains("no answer within 2 s counts as loss"));
    EXPECT_FALSE(controller().isRunning());
}

TEST_F(PingScreenTest, FieldErrorsStartNothing) {
    open();
    const struct {
        const char* host;
        const char* port;
        const char* hostError;
        const char* portError;
    } cases[] = {
        {"https://example.org/status", "443",
         "Enter just a host, with no scheme or path \u2014 \"example.com\", not "
         "\"https://example.com/status\".",
         ""},
        {"host name", "443", "That does not look like a host name or IP address.", ""},
        {"", "0", "Enter a host name or IP address to probe.", "Enter a port between 1 and 65535."},
        {"127.0.0.1", "65536", "", "Enter a port between 1 and 65535."},
    };
    for (const auto& c : cases) {
        setField("pingHostField", QString::fromUtf8(c.host));
        setField("pingPortField", QString::fromUtf8(c.port));
        click("pingStartButton");
        EXPECT_EQ(fieldError("pingHostField"), QString::fromUtf8(c.hostError)) << c.host;
        EXPECT_EQ(fieldError("pingPortField"), QString::fromUtf8(c.portError)) << c.port;
        EXPECT_FALSE(controller().isRunning()) << c.host;
        EXPECT_TRUE(shown("pingIdleCard"));
    }
}

TEST_F(PingScreenTest, LiveFiguresStripAndTrendComeFromTheSamples) {
    answers = pingAnswers(57, PingOutcome::connected);
    answers.insert(20, PingProbeResult{PingOutcome::timeout, {}});
    answers.insert(30, PingProbeResult{PingOutcome::unreachable, {}});
    open();
    setField("pingHostField", QStringLiteral(" 127.0.0.1 "));
    runScript();
    ASSERT_TRUE(controller().isRunning());
    EXPECT_FALSE(need<QWidget>("pingHostField")->isEnabled());
    EXPECT_FALSE(need<QWidget>("pingPortField")->isEnabled());
    EXPECT_EQ(need<QAbstractButton>("pingStartButton")->text(), "Stop");
    EXPECT_FALSE(shown("pingIdleCard"));
    EXPECT_FALSE(shown("pingBlockedCard"));

    EXPECT_EQ(text("pingLossValue"), "1.7%");
    EXPECT_TRUE(need<QLabel>("pingLossValue")->styleSheet().contains("#f59e0b"));
    EXPECT_EQ(text("pingLossHeadline"), "1 of 58 probes got no answer.");
    EXPECT_EQ(text("pingScopeLine"),
              "Last 59 of 60 probes shown \u00b7 since start: 58 sent, 1.7% lost \u00b7 1 could "
              "not be sent");

    const PingSnapshot snapshot = *controller().snapshot();
    QList<double> times;
    for (const PingSample& s : snapshot.samples) {
        if (s.rttMs) {
            times.append(*s.rttMs);
        }
    }
    ASSERT_EQ(times.size(), 57);
    EXPECT_EQ(need<Sparkline>("pingSparkline")->values(), times);
    auto* strip = need<ProbeStrip>("pingProbeStrip");
    EXPECT_EQ(strip->samples(), snapshot.samples);
    EXPECT_EQ(strip->height(), 14);
    // The marks as drawn: the 21st probe red, the 31st amber, an answered one in the accent.
    QImage image(600, 14, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ProbeStripPainter(snapshot.samples, 60).paint(painter, QSizeF(600, 14));
    painter.end();
    EXPECT_EQ(image.pixelColor(20 * 10 + 4, 7), QColor(0xEF, 0x44, 0x44));
    EXPECT_EQ(image.pixelColor(30 * 10 + 4, 7), QColor(0xF5, 0x9E, 0x0B));
    EXPECT_EQ(image.pixelColor(4, 7), probeColor(PingOutcome::connected));
    EXPECT_EQ(image.pixelColor(59 * 10 + 4, 7), QColor(0x0A, 0x10, 0x1F)) << "an empty slot";

    EXPECT_EQ(text("pingAvg"), formatMs(snapshot.summary.meanMs));
    EXPECT_EQ(text("pingJitter"), formatMs(snapshot.summary.jitterMs));
    EXPECT_EQ(text("pingLatestLine"),
              QStringLiteral("Probe 59 to 127.0.0.1:443 \u2014 connected in ") +
                  formatMs(snapshot.samples.last().rttMs) + u'.');
}

// A screen reader keeps its place only if the objects it reads stay: a beat must change the values
// of the same widgets, not replace them, and the focused Stop button must keep the focus.
TEST_F(PingScreenTest, ARunningSessionUpdatesItsWidgetsInPlaceAndStopKeepsTheFocus) {
    answers = pingAnswers(3, PingOutcome::connected) +
              QList<PingProbeResult>{{PingOutcome::timeout, {}}} +
              pingAnswers(3, PingOutcome::connected, 40.0);
    released = std::make_shared<std::atomic<int>>(2);
    const auto beat = [&](int attempts) {
        released->store(attempts);
        ASSERT_TRUE(testing::waitUntil([&] {
            return controller().snapshot() && controller().snapshot()->attempts == attempts;
        }));
        settle();
    };
    open();
    setField("pingHostField", QStringLiteral("127.0.0.1"));
    click("pingStartButton");
    beat(2);  // two answers: the trend line is there, so nothing new appears after this
    auto* stop = need<QAbstractButton>("pingStartButton");
    stop->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), stop);
    const QList<QWidget*> live{need<QWidget>("pingLossValue"), need<QWidget>("pingScopeLine"),
                               need<QWidget>("pingSparkline"), need<QWidget>("pingProbeStrip"),
                               need<QWidget>("pingAvg"),       need<QWidget>("pingLatestLine"),
                               need<QWidget>("pingHostField")};
    const QList<QPointer<QWidget>> watched(live.begin(), live.end());
    const QString firstAverage = text("pingAvg");

    for (int attempts = 3; attempts <= 7; ++attempts) {
        beat(attempts);
        EXPECT_EQ(need<QAbstractButton>("pingStartButton"), stop) << "after attempt " << attempts;
        EXPECT_EQ(QApplication::focusWidget(), stop) << "after attempt " << attempts;
        EXPECT_EQ(stop->accessibleName(), "Stop ping");
        for (qsizetype i = 0; i < live.size(); ++i) {
            ASSERT_FALSE(watched[i].isNull()) << live[i]->objectName().toStdString() << " deleted";
            EXPECT_EQ(need<QWidget>(qPrintable(live[i]->objectName())), watched[i].data());
        }
        // The same widgets show this beat's values.
        const PingSnapshot& now = *controller().snapshot();
        EXPECT_EQ(need<ProbeStrip>("pingProbeStrip")->samples(), now.samples);
        EXPECT_EQ(text("pingLossValue"), formatLossPercent(now.summary.lossPercent));
        EXPECT_EQ(need<QWidget>("pingLossValue")->accessibleName(),
                  "Packet loss " + formatLossPercent(now.summary.lossPercent));
        EXPECT_EQ(need<QWidget>("pingAvg")->accessibleName(),
                  "Average " + formatMs(now.summary.meanMs));
        EXPECT_TRUE(text("pingLatestLine").startsWith(QStringLiteral("Probe %1 ").arg(attempts)))
            << text("pingLatestLine").toStdString();
    }
    EXPECT_EQ(text("pingLossValue"), formatLossPercent(100.0 / 7));
    EXPECT_TRUE(need<QLabel>("pingLossValue")->styleSheet().contains("#ef4444"))
        << "the colour follows the loss";
    EXPECT_NE(text("pingAvg"), firstAverage);
    EXPECT_EQ(need<Sparkline>("pingSparkline")->values().size(), 6);

    // Stopping changes what the screen offers: that is a rebuild, and the focus finds Start.
    QTest::keyClick(stop, Qt::Key_Space);
    settle();
    auto* start = need<QAbstractButton>("pingStartButton");
    EXPECT_EQ(start->text(), "Start");
    EXPECT_EQ(QApplication::focusWidget(), start);
}

TEST_F(PingScreenTest, SeveralRunningHostsKeepTheirRowsAndTheFocusedStopAcrossBeats) {
    answers = pingAnswers(6, PingOutcome::connected);
    released = std::make_shared<std::atomic<int>>(2);
    open();
    click("pingAddHostButton");
    setField("pingHostField1", QStringLiteral("127.0.0.1"));
    click("pingHostButton1");
    ASSERT_TRUE(testing::waitUntil(
        [&] { return controller().snapshot() && controller().snapshot()->attempts == 2; }));
    settle();
    auto* stop = need<QAbstractButton>("pingHostButton1");
    ASSERT_EQ(stop->text(), "Stop");
    stop->setFocus(Qt::TabFocusReason);
    const QPointer<QWidget> strip = need<QWidget>("pingHostStrip1");
    const QPointer<QWidget> chart = need<QWidget>("pingTrendChart");
    const QPointer<QWidget> field = need<QWidget>("pingHostField2");

    released->store(6);
    ASSERT_TRUE(testing::waitUntil([&] { return controller().snapshot()->attempts == 6; }));
    settle();
    EXPECT_EQ(need<QAbstractButton>("pingHostButton1"), stop);
    EXPECT_EQ(QApplication::focusWidget(), stop);
    ASSERT_FALSE(strip.isNull());
    ASSERT_FALSE(chart.isNull());
    ASSERT_FALSE(field.isNull()) << "the second host's field is not rebuilt under its typist";
    EXPECT_EQ(need<ProbeStrip>("pingHostStrip1")->samples(), controller().snapshot()->samples);
    EXPECT_EQ(need<HostTrendChart>("pingTrendChart")->trends().value(0).values.size(), 6);
    EXPECT_EQ(text("pingHostLatest1"),
              "latest " + formatMs(controller().snapshot()->samples.last().rttMs));
}

TEST_F(PingScreenTest, OneAnswerShowsThePlaceholderTwoTheTrendLine) {
    answers = pingAnswers(1, PingOutcome::refused);
    open();
    runScript();
    EXPECT_TRUE(shown("pingSparklinePlaceholder"));
    EXPECT_FALSE(shown("pingSparkline"));
    EXPECT_EQ(text("pingLossValue"), "0%");
    EXPECT_EQ(text("pingLossHeadline"), "Every probe was answered \u2014 nothing was dropped.");
    EXPECT_TRUE(text("pingLatestLine").contains("refused (host answered) in"));
    click("pingStartButton");  // Stop
    answers = pingAnswers(2, PingOutcome::refused);
    runScript();
    EXPECT_TRUE(shown("pingSparkline"));
    EXPECT_FALSE(shown("pingSparklinePlaceholder"));
}

TEST_F(PingScreenTest, AnUnresolvableNameShowsTheBlockedNoticeAndNoLoss) {
    answers = pingAnswers(3, PingOutcome::dnsFailure);
    open();
    setField("pingHostField", QStringLiteral("nonexistent.invalid"));
    runScript();
    ASSERT_TRUE(shown("pingBlockedCard"));
    const QString notice = allText("pingBlockedCard");
    EXPECT_TRUE(notice.contains("That host name could not be found")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("No address could be looked up for \"nonexistent.invalid\""))
        << notice.toStdString();
    EXPECT_EQ(text("pingLossValue"), "\u2014");
    EXPECT_TRUE(need<QLabel>("pingLossValue")->styleSheet().contains(tarvikTheme().muted.name()));
    EXPECT_EQ(text("pingLossHeadline"), "No probe could be sent yet.");
    // Nothing was sent, and the scope line says just that.
    EXPECT_EQ(text("pingScopeLine"),
              "Last 3 of 60 probes shown \u00b7 since start: none of 3 probes could be sent");
    EXPECT_TRUE(text("pingLatestLine").endsWith("host name not found."));
}

TEST_F(PingScreenTest, IcmpEchoIsTheDefaultWhereItCanBeSentAndNeedsNoPort) {
    icmp = kDatagram;
    answers = pingAnswers(3, PingOutcome::echoReply, 5.0);
    open();
    EXPECT_TRUE(need<ChoiceChip>("pingMethodIcmp")->selected());
    EXPECT_FALSE(need<ChoiceChip>("pingMethodTcp")->selected());
    EXPECT_FALSE(shown("pingPortField"));
    EXPECT_FALSE(shown("pingIcmpUnavailable"));
    EXPECT_TRUE(
        allText("pingIdleCard").contains("Tarvik sends an ICMP echo request, as ping does"));
    EXPECT_FALSE(allText("pingIdleCard").contains("TCP"));
    EXPECT_TRUE(text("pingMethodNote").startsWith("This is an ICMP echo, the packet ping sends."));
    EXPECT_FALSE(text("pingMethodNote").contains("REFUSED"));
    setField("pingHostField", QStringLiteral("127.0.0.1"));
    runScript();
    ASSERT_EQ(controller().snapshot()->method, PingMethod::icmpEcho);
    EXPECT_FALSE(need<ChoiceChip>("pingMethodTcp")->isEnabled()) << "no change while running";
    EXPECT_EQ(text("pingLatestLine"), QStringLiteral("Probe 3 to 127.0.0.1 \u2014 echo reply in ") +
                                          formatMs(controller().snapshot()->samples.last().rttMs) +
                                          u'.');
    EXPECT_EQ(text("pingLossValue"), "0%");

    // TCP connect: the port comes back, and the texts follow the method.
    click("pingStartButton");  // Stop
    click("pingMethodTcp");
    EXPECT_TRUE(need<ChoiceChip>("pingMethodTcp")->selected());
    ASSERT_TRUE(shown("pingPortField"));
    EXPECT_TRUE(text("pingMethodNote").startsWith("This is a TCP connect probe"));
    EXPECT_TRUE(text("pingMethodNote").contains("REFUSED"));
    answers = pingAnswers(1, PingOutcome::connected);
    runScript();
    EXPECT_EQ(controller().snapshot()->method, PingMethod::tcpConnect);
    EXPECT_TRUE(text("pingLatestLine")
                    .startsWith(QStringLiteral("Probe 1 to 127.0.0.1:443 \u2014 connected")));
}

TEST_F(PingScreenTest, NothingSentIsToldInTheTermsOfTheMethod) {
    icmp = kDatagram;
    const struct {
        const char* chip;
        const char* body;
    } cases[] = {
        {"pingMethodIcmp",
         "Every echo failed before it left this device \u2014 there is no route "
         "to 127.0.0.1 from here right now. That is a connectivity failure"},
        {"pingMethodTcp",
         "Every attempt failed before it reached the network \u2014 there is no "
         "route to 127.0.0.1 from this device right now. That is a connectivity "
         "failure"},
    };
    open();
    setField("pingHostField", QStringLiteral("127.0.0.1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        if (controller().isRunning()) {
            click("pingStartButton");  // Stop
        }
        if (!need<ChoiceChip>(c.chip)->selected()) {
            click(c.chip);
        }
        answers = pingAnswers(2, PingOutcome::unreachable);
        runScript();
        ASSERT_TRUE(shown("pingBlockedCard"));
        const QString notice = allText("pingBlockedCard");
        EXPECT_TRUE(notice.contains("No probe could be sent")) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QString::fromUtf8(c.body))) << notice.toStdString();
    }
}

TEST_F(PingScreenTest, WhereIcmpCannotBeSentOneSentenceSaysWhyAndTcpWorks) {
    icmp = IcmpAccess{std::nullopt, icmpUnavailableSentence(1000, QStringLiteral("1 0"))};
    answers = pingAnswers(1, PingOutcome::connected);
    open();
    EXPECT_FALSE(need<ChoiceChip>("pingMethodIcmp")->isEnabled());
    EXPECT_TRUE(need<ChoiceChip>("pingMethodTcp")->selected());
    ASSERT_TRUE(shown("pingIcmpUnavailable"));
    EXPECT_EQ(text("pingIcmpUnavailable"), icmp.unavailableReason);
    EXPECT_TRUE(text("pingIcmpUnavailable").contains("net.ipv4.ping_group_range=\"1000 1000\""));
    EXPECT_TRUE(shown("pingPortField"));
    runScript();
    EXPECT_EQ(controller().snapshot()->method, PingMethod::tcpConnect);
    EXPECT_TRUE(text("pingLatestLine").contains("connected"));
}

TEST_F(PingScreenTest, EnterStartsAndThePortTakesDigitsOnly) {
    answers = pingAnswers(1, PingOutcome::connected);
    open();
    auto* port = need<QWidget>("pingPortField")->findChild<QLineEdit*>();
    port->clear();
    QTest::keyClicks(port, QStringLiteral("8a0-8 0"));
    EXPECT_EQ(port->text(), "8080");
    QTest::keyClick(port, Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil(
        [&] { return controller().snapshot() && controller().snapshot()->attempts == 1; }));
    settle();
    EXPECT_EQ(controller().snapshot()->port, 8080);
    click("pingStartButton");  // Stop
    auto* host = need<QWidget>("pingHostField")->findChild<QLineEdit*>();
    QTest::keyClick(host, Qt::Key_Enter);
    ASSERT_TRUE(testing::waitUntil([&] { return controller().isRunning(); }));
}

TEST_F(PingScreenTest, StopKeepsTheFiguresAndStartBeginsAfresh) {
    answers = pingAnswers(5, PingOutcome::connected);
    open();
    runScript();
    click("pingStartButton");  // Stop
    EXPECT_FALSE(controller().isRunning());
    EXPECT_EQ(need<QAbstractButton>("pingStartButton")->text(), "Start");
    EXPECT_TRUE(need<QWidget>("pingHostField")->isEnabled());
    EXPECT_FALSE(shown("pingRunningSpinner"));
    EXPECT_TRUE(text("pingScopeLine").startsWith("Last 5 of 60 probes shown"));
    EXPECT_TRUE(text("pingLatestLine").startsWith("Probe 5 to"));

    answers = pingAnswers(2, PingOutcome::timeout);
    runScript();
    EXPECT_EQ(controller().snapshot()->attempts, 2);
    EXPECT_TRUE(text("pingScopeLine").startsWith("Last 2 of 60 probes shown"));
    EXPECT_EQ(text("pingLossValue"), "100%");
    EXPECT_TRUE(need<QLabel>("pingLossValue")->styleSheet().contains("#ef4444"));
}

TEST_F(PingScreenTest, LeavingTheScreenStopsTheMonitor) {
    answers = pingAnswers(2, PingOutcome::connected);
    open();
    runScript();
    ASSERT_TRUE(controller().isRunning());
    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_FALSE(controller().isRunning());
}

TEST_F(PingScreenTest, WhileASessionRunsTheMethodChipsLookLockedAndSayWhy) {
    icmp = kDatagram;
    answers = pingAnswers(3, PingOutcome::echoReply);
    open();
    for (const char* key : {"pingMethodIcmp", "pingMethodTcp"}) {
        EXPECT_TRUE(need<ChoiceChip>(key)->isEnabled()) << key;
        EXPECT_TRUE(need<ChoiceChip>(key)->toolTip().isEmpty()) << key;
    }
    runScript();
    ASSERT_TRUE(controller().isRunning());
    for (const char* key : {"pingMethodIcmp", "pingMethodTcp"}) {
        auto* chip = need<ChoiceChip>(key);
        EXPECT_FALSE(chip->isEnabled()) << key;
        EXPECT_TRUE(chip->styleSheet().contains(tarvikTheme().muted.name())) << key;
        EXPECT_EQ(chip->toolTip(), QStringLiteral("The method stays as it is while the session "
                                                  "runs; press Stop to change it."))
            << key;
    }
    click("pingStartButton");  // Stop
    EXPECT_TRUE(need<ChoiceChip>("pingMethodTcp")->isEnabled());
    EXPECT_TRUE(need<ChoiceChip>("pingMethodTcp")->toolTip().isEmpty());
}

TEST_F(PingScreenTest, TheOutagesOfTheSessionAreListedUnderTheStrip) {
    // Answered, silent for 4 s, answered, then silent again until now.
    answers = pingAnswers(3, PingOutcome::connected) + pingAnswers(4, PingOutcome::timeout) +
              pingAnswers(3, PingOutcome::connected) + pingAnswers(3, PingOutcome::timeout);
    open();
    runScript();
    ASSERT_TRUE(shown("pingOutageList"));
    const QList<QLabel*> rows =
        need<QWidget>("pingOutageList")->findChildren<QLabel*>(QStringLiteral("pingOutageRow"));
    ASSERT_EQ(rows.size(), 2);
    // The newest first: the one still lasting, then the one that ended.
    EXPECT_TRUE(rows[0]->text().startsWith("Since ")) << rows[0]->text().toStdString();
    EXPECT_TRUE(rows[0]->text().endsWith(" so far, no answer")) << rows[0]->text().toStdString();
    EXPECT_TRUE(rows[1]->text().endsWith(" \u00b7 4 s without an answer"))
        << rows[1]->text().toStdString();
    EXPECT_TRUE(allText("pingOutageList").startsWith("2 outages"));
}

TEST_F(PingScreenTest, NoOutageNoList) {
    answers = pingAnswers(3, PingOutcome::connected) + pingAnswers(2, PingOutcome::timeout) +
              pingAnswers(3, PingOutcome::connected);
    open();
    runScript();
    EXPECT_FALSE(shown("pingOutageList")) << "two silent attempts are no outage";
}

TEST_F(PingScreenTest, SeveralHostsAreStartedAndStoppedEachOnItsOwn) {
    open();
    click("pingAddHostButton");
    ASSERT_TRUE(shown("pingHostsCard"));
    EXPECT_FALSE(shown("pingStartButton")) << "each host row has its own";
    EXPECT_FALSE(shown("pingHostField")) << "the first host moved into its row";
    EXPECT_EQ(need<QWidget>("pingHostField1")->findChild<QLineEdit*>()->text(), "1.1.1.1");
    EXPECT_TRUE(need<QWidget>("pingHostField2")->findChild<QLineEdit*>()->text().isEmpty());
    EXPECT_FALSE(shown("pingRemoveHost1")) << "the first host stays";

    // The first host answers throughout.
    answers = pingAnswers(5, PingOutcome::connected);
    setField("pingHostField1", QStringLiteral("127.0.0.1"));
    click("pingHostButton1");
    ASSERT_TRUE(testing::waitUntil(
        [&] { return controller().snapshot() && controller().snapshot()->attempts == 5; }));
    settle();
    EXPECT_EQ(text("pingHostName1"), "127.0.0.1:443");
    EXPECT_EQ(need<QAbstractButton>("pingHostButton1")->text(), "Stop");
    EXPECT_EQ(need<QAbstractButton>("pingHostButton2")->text(), "Start");
    EXPECT_TRUE(need<QWidget>("pingHostField2")->isEnabled()) << "the second is still to start";
    EXPECT_FALSE(need<QWidget>("pingPortField")->isEnabled()) << "the port is shared";
    EXPECT_EQ(text("pingHostLoss1"), formatLossPercent(0.0) + " loss");
    EXPECT_EQ(need<ProbeStrip>("pingHostStrip1")->samples(), controller().snapshot()->samples);
    EXPECT_FALSE(shown("pingHostStrip2")) << "nothing measured for the second yet";

    // The second answers twice, then goes silent: an outage, told with its host.
    answers = pingAnswers(2, PingOutcome::connected) + pingAnswers(4, PingOutcome::timeout);
    setField("pingHostField2", QStringLiteral("127.0.0.2"));
    click("pingHostButton2");
    ASSERT_TRUE(testing::waitUntil([&] {
        auto* strip = find<ProbeStrip>("pingHostStrip2");
        return strip != nullptr && strip->samples().size() == 6;
    }));
    settle();
    EXPECT_EQ(text("pingHostName2"), "127.0.0.2:443");
    EXPECT_EQ(text("pingHostLoss2"), formatLossPercent(4 * 100.0 / 6) + " loss");
    EXPECT_TRUE(need<QLabel>("pingHostLoss2")->styleSheet().contains("#ef4444"));
    EXPECT_EQ(text("pingHostLatest2"), "latest " + pingOutcomeWords(PingOutcome::timeout));
    EXPECT_EQ(controller().snapshot()->attempts, 5) << "the first host's session is its own";
    const QList<HostTrend> trends = need<HostTrendChart>("pingTrendChart")->trends();
    ASSERT_EQ(trends.size(), 2);
    EXPECT_EQ(trends[0].color, pingHostColor(0));
    EXPECT_EQ(trends[1].color, pingHostColor(1));
    EXPECT_NE(trends[0].color, trends[1].color);
    EXPECT_EQ(trends[0].values.size(), 5);
    EXPECT_EQ(trends[1].values.size(), 2);
    const QList<QLabel*> outages =
        need<QWidget>("pingOutageList")->findChildren<QLabel*>(QStringLiteral("pingOutageRow"));
    ASSERT_EQ(outages.size(), 1);
    EXPECT_TRUE(outages[0]->text().startsWith(QStringLiteral("127.0.0.2 \u00b7 Since ")))
        << outages[0]->text().toStdString();

    // Stopping one leaves the other running, and the method stays locked until both stop.
    click("pingHostButton1");
    EXPECT_FALSE(controller().isRunning());
    EXPECT_EQ(need<QAbstractButton>("pingHostButton1")->text(), "Start");
    EXPECT_EQ(need<QAbstractButton>("pingHostButton2")->text(), "Stop");
    EXPECT_FALSE(need<ChoiceChip>("pingMethodTcp")->isEnabled());
    EXPECT_EQ(text("pingHostLoss1"), formatLossPercent(0.0) + " loss") << "its figures stay";
    click("pingHostButton2");
    EXPECT_EQ(need<QAbstractButton>("pingHostButton2")->text(), "Start");
    EXPECT_TRUE(need<ChoiceChip>("pingMethodTcp")->isEnabled());

    // The second starts afresh on its own while the first stays stopped.
    answers = pingAnswers(3, PingOutcome::refused);
    click("pingHostButton2");
    ASSERT_TRUE(testing::waitUntil([&] {
        auto* strip = find<ProbeStrip>("pingHostStrip2");
        return strip != nullptr && strip->samples().size() == 3;
    }));
    settle();
    EXPECT_EQ(text("pingHostLoss2"), formatLossPercent(0.0) + " loss");
    EXPECT_FALSE(controller().isRunning());
    EXPECT_EQ(controller().snapshot()->attempts, 5);

    // Up to four hosts; removing the others brings back the one-host screen.
    click("pingAddHostButton");
    click("pingAddHostButton");
    EXPECT_TRUE(shown("pingHostField4"));
    EXPECT_FALSE(shown("pingAddHostButton")) << "four is the most";
    click("pingRemoveHost4");
    click("pingRemoveHost3");
    click("pingHostButton2");  // Stop: a running host cannot be removed
    click("pingRemoveHost2");
    EXPECT_FALSE(shown("pingHostsCard"));
    EXPECT_TRUE(shown("pingStartButton"));
    EXPECT_EQ(need<QWidget>("pingHostField")->findChild<QLineEdit*>()->text(), "127.0.0.1");
    EXPECT_TRUE(text("pingLatestLine").startsWith("Probe 5 to 127.0.0.1:443"));
}

TEST(HostTrendPainter, HostsShareOneLogarithmicScale) {
    // 1 ms at the bottom and 100 ms at the top for both lines; 10 ms half-way.
    const HostTrendPainter painter(
        {{Qt::cyan, {1.0, 2.0}}, {Qt::magenta, {10.0, 100.0}}, {Qt::yellow, {5.0}}});
    const QSizeF size(100, 90);
    const QList<QPointF> near = painter.points(0, size);
    ASSERT_EQ(near.size(), 2);
    EXPECT_EQ(near[0], QPointF(0, 90));
    EXPECT_NEAR(near[1].y(), 90 - 90 * std::log10(2.0) / 2, 1e-9);
    EXPECT_EQ(near[1].x(), 100);
    EXPECT_EQ(painter.points(1, size), (QList<QPointF>{{0, 45}, {100, 0}}));
    EXPECT_TRUE(painter.points(2, size).isEmpty()) << "one answer draws no line";
    EXPECT_EQ(HostTrendPainter({{Qt::cyan, {0.0, 3.0, 3.0}}}).points(0, size).size(), 3)
        << "a round trip of 0 ms stays on the chart";
}

// A session bus of the test's own, made before the app that talks to it.
struct OwnSessionBus {
    testing::PrivateSessionBus bus;
};

// The whole app as the root builds it, its ping sessions scripted, their outages going to the
// desktop over D-Bus to the notification stand-in on the test's own bus.
class PingScreenDesktopOutages : protected OwnSessionBus, public testing::ScreenTest {
protected:
    PingScreenDesktopOutages()
        : ScreenTest(testing::HarnessOptions{.desktopNotifications = [this] {
              return std::make_unique<DBusDesktopNotifications>(
                  bus.connect(QStringLiteral("app")),
                  DBusDesktopNotifications::Timeouts{.available = std::chrono::seconds(1),
                                                     .show = std::chrono::seconds(2)});
          }}) {}

    void SetUp() override {
        ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
        ScreenTest::SetUp();
    }
};

TEST_F(PingScreenDesktopOutages, AnOutageReachesTheDesktopWhenItBeginsAndWhenItEnds) {
    testing::NotificationServiceStandin service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.registered());
    h.pingScript = pingAnswers(3, PingOutcome::connected) + pingAnswers(4, PingOutcome::timeout) +
                   pingAnswers(2, PingOutcome::connected);
    openFromHome("toolPingMonitor");
    const QString host = QStringLiteral("1.1.1.1");  // the suggested host; nothing is sent
    click("pingStartButton");
    ASSERT_TRUE(testing::waitUntil([&] { return service.received.size() >= 2; }))
        << service.received.size();
    settle();
    ASSERT_EQ(service.received.size(), 2);
    EXPECT_EQ(service.received[0].summary, "Tarvik: " + host + " stopped answering");
    EXPECT_TRUE(service.received[0].body.startsWith("No answer since "))
        << service.received[0].body.toStdString();
    EXPECT_EQ(service.received[1].summary, "Tarvik: " + host + " answers again");
    EXPECT_TRUE(service.received[1].body.startsWith("It was silent for 4 s ("))
        << service.received[1].body.toStdString();
    EXPECT_TRUE(shown("pingOutageList"));
}

TEST_F(PingScreenDesktopOutages, EachHostsOutageIsToldWithItsOwnName) {
    testing::NotificationServiceStandin service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.registered());
    openFromHome("toolPingMonitor");
    click("pingAddHostButton");
    // The first host answers; the second goes silent for 4 s, then answers again.
    h.pingScript = pingAnswers(9, PingOutcome::connected);
    click("pingHostButton1");
    h.pingScript = pingAnswers(3, PingOutcome::connected) + pingAnswers(4, PingOutcome::timeout) +
                   pingAnswers(2, PingOutcome::connected);
    auto* second = need<QWidget>("pingHostField2")->findChild<QLineEdit*>();
    QTest::keyClicks(second, QStringLiteral("127.0.0.2"));
    click("pingHostButton2");
    ASSERT_TRUE(testing::waitUntil([&] { return service.received.size() >= 2; }))
        << service.received.size();
    settle();
    ASSERT_EQ(service.received.size(), 2);
    EXPECT_EQ(service.received[0].summary, "Tarvik: 127.0.0.2 stopped answering");
    EXPECT_EQ(service.received[1].summary, "Tarvik: 127.0.0.2 answers again");
    EXPECT_TRUE(service.received[1].body.startsWith("It was silent for 4 s ("))
        << service.received[1].body.toStdString();
    const QList<QLabel*> rows =
        need<QWidget>("pingOutageList")->findChildren<QLabel*>(QStringLiteral("pingOutageRow"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0]->text().startsWith(QStringLiteral("127.0.0.2 \u00b7 ")))
        << rows[0]->text().toStdString();
}

}  // namespace
}  // namespace tarvik
