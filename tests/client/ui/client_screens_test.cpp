#include "client/ui/live_test_screen.h"
#include "client/ui/manual_ip_dialog.h"
#include "client/ui/result_screen.h"
#include "support/screen_fixture.h"
#include "widgets/action_button.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tarvik::testing {
namespace {

using namespace std::chrono_literals;

TestProgress event(TestPhase phase, double dl, double ul, double ping, double progress) {
    return {phase, dl, ul, ping, 0.1, progress, std::nullopt, std::nullopt};
}

// Short real runs: the whole LAN test in about two seconds.
testing::HarnessOptions quickRuns() {
    testing::HarnessOptions options;
    options.runner.window = 600ms;
    options.runner.grace = 100ms;
    return options;
}

class ClientScreensTest : public ScreenTest {
protected:
    ClientScreensTest() : ScreenTest(quickRuns()) {}

    void startServer() {
        ASSERT_TRUE(finish(h.server().start()));
        ASSERT_EQ(h.server().state(), ServerState::running);
    }
    DiscoveredServer localServer(const QString& name = QStringLiteral("Office Mac")) {
        return {name, QStringLiteral("linux"), QStringLiteral("127.0.0.1"), *h.server().port()};
    }
    // From the home screen to the discovery screen, with `server` announced.
    void discover(const QList<MdnsFoundService>& announced) {
        h.mdns().announce(announced);
        click("homeStartTest");
        ASSERT_EQ(topName(), "discoveryScreen");
        ASSERT_TRUE(
            waitUntil([&] { return h.client().discovery().servers().size() == announced.size(); }));
        settle();
    }
    QList<QWidget*> serverCards() {
        return top()->findChildren<QWidget*>(QStringLiteral("discoveryServer"));
    }
    QDialog* openDialog() {
        click("discoveryEnterIp");
        return shell->findChild<QDialog*>(QStringLiteral("manualIpDialog"));
    }
    void type(QDialog* dialog, const QString& host, const QString& port) {
        need<QLineEdit>("manualHostField", dialog)->setText(host);
        need<QLineEdit>("manualPortField", dialog)->setText(port);
    }
};

TEST_F(ClientScreensTest, NoServersShowTheHintAndADisabledStart) {
    discover({});
    EXPECT_TRUE(shown("discoveryEmpty"));
    EXPECT_TRUE(shown("discoverySingleDeviceHint"));
    EXPECT_TRUE(shown("discoveryEnterIp"));
    EXPECT_FALSE(need("discoveryStartTest")->isEnabled());
    EXPECT_TRUE(serverCards().isEmpty());
    EXPECT_EQ(h.mdns().browsesStarted, 1);
    click("backButton");
    EXPECT_TRUE(waitUntil([&] { return h.mdns().browsesStopped == 1; }));
}

TEST_F(ClientScreensTest, OneServerFoundIsSelectedByItselfAndTappingSelects) {
    discover({testing::tarvikService(QStringLiteral("Office Mac"), 52520)});
    ASSERT_EQ(serverCards().size(), 1);
    EXPECT_TRUE(need("discoveryStartTest")->isEnabled());
    EXPECT_EQ(serverCards()[0]->property("selected").toBool(), true);
    EXPECT_EQ(text("tileSubtitle", serverCards()[0]),
              QStringLiteral("linux \u2022 127.0.0.1:52520"));

    h.mdns().announce({testing::tarvikService(QStringLiteral("Office Mac"), 52520),
                       testing::tarvikService(QStringLiteral("Lab"), 52521)});
    ASSERT_TRUE(waitUntil([&] { return serverCards().size() == 2; }));
    EXPECT_EQ(text("tileTitle", serverCards()[0]), "Lab");  // sorted by name
    QTest::mouseClick(serverCards()[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(h.client().selected()->port, 52521);
    EXPECT_TRUE(serverCards()[0]->property("selected").toBool());
    EXPECT_FALSE(serverCards()[1]->property("selected").toBool());
}

TEST(ManualPort, ParsesDecimalSignAndHexOnly) {
    const struct {
        const char* text;
        std::optional<long long> port;
    } cases[] = {{" 8080 ", 8080},       {"+80", 80},          {"-1", -1},
                 {"0x1F90", 8080},       {"08080", 8080},      {"0", 0},
                 {"70000", 70000},       {"", std::nullopt},   {"80a", std::nullopt},
                 {"+ 80", std::nullopt}, {"8 0", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(parseManualPort(QString::fromLatin1(c.text)), c.port) << c.text;
    }
}

TEST_F(ClientScreensTest, ManualDialogValidatesBeforeProbing) {
    discover({});
    QDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), find("manualHostField", dialog));
    EXPECT_EQ(need<QLineEdit>("manualPortField", dialog)->text(), "52520");
    const struct {
        const char* host;
        const char* port;
        const char* error;
    } cases[] = {{"", "52520", "Enter a host or IP address"},
                 {"   ", "52520", "Enter a host or IP address"},
                 {"192.168.1.9", "0", "Enter a valid port number"},
                 {"192.168.1.9", "70000", "Enter a valid port number"},
                 {"192.168.1.9", "port", "Enter a valid port number"}};
    for (const auto& c : cases) {
        type(dialog, QString::fromLatin1(c.host), QString::fromLatin1(c.port));
        // Enter is the dialog's main action.
        QTest::keyClick(find("manualPortField", dialog), Qt::Key_Return);
        settle();
        EXPECT_EQ(text("manualError", dialog), QString::fromLatin1(c.error)) << c.host << c.port;
        EXPECT_TRUE(need("manualAdd", dialog)->isEnabled());
    }
    EXPECT_TRUE(h.client().manualServers().isEmpty());
}

TEST_F(ClientScreensTest, ManualServerIsProbedAddedOnceAndSelected) {
    startServer();
    const quint16 port = *h.server().port();
    discover({testing::tarvikService(QStringLiteral("Office Mac"), port),
              testing::tarvikService(QStringLiteral("Attic"), 52525)});
    QDialog* dialog = openDialog();
    type(dialog, QStringLiteral(" 127.0.0.1 "), QStringLiteral(" %1 ").arg(port));
    QPointer<QDialog> open = dialog;
    click("manualAdd", dialog);
    EXPECT_TRUE(need<ActionButton>("manualAdd", dialog)->busy());
    EXPECT_FALSE(need("manualCancel", dialog)->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));
    settle();
    // Typed in and discovered: listed once, under the discovered name, and selected.
    ASSERT_EQ(serverCards().size(), 2);
    EXPECT_EQ(h.client().selected()->port, port);
    EXPECT_EQ(text("tileTitle", serverCards()[1]), "Office Mac");
    EXPECT_TRUE(serverCards()[1]->property("selected").toBool());
}

TEST_F(ClientScreensTest, UnreachableServerKeepsTheDialogOpenAsTyped) {
    discover({});
    QDialog* dialog = openDialog();
    const quint16 port = closedPort();
    type(dialog, QStringLiteral("127.0.0.1"), QString::number(port));
    click("manualAdd", dialog);
    ASSERT_TRUE(waitUntil([&] { return need("manualAdd", dialog)->isEnabled(); }));
    EXPECT_EQ(text("manualError", dialog),
              QStringLiteral("Could not reach a Tarvik server at 127.0.0.1:%1").arg(port));
    EXPECT_EQ(need<QLineEdit>("manualHostField", dialog)->text(), "127.0.0.1");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(h.client().manualServers().isEmpty());
    EXPECT_FALSE(need("discoveryStartTest")->isEnabled());
}

TEST_F(ClientScreensTest, ClosingTheDialogDuringTheProbeStillAddsTheServer) {
    // A server that answers its identity after a moment.
    QTcpServer slow;
    ASSERT_TRUE(slow.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&slow, &QTcpServer::newConnection, &slow, [&slow] {
        QTcpSocket* socket = slow.nextPendingConnection();
        QTimer::singleShot(300, socket, [socket] {
            const QByteArray body = R"({"name":"Slow box","model":"linux","network_type":"wifi"})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
        });
    });
    discover({});
    QDialog* dialog = openDialog();
    type(dialog, QStringLiteral("127.0.0.1"), QString::number(slow.serverPort()));
    click("manualAdd", dialog);
    QPointer<QDialog> open = dialog;
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return h.client().selected().has_value(); }));
    settle();
    EXPECT_TRUE(open.isNull());
    EXPECT_EQ(h.client().selected()->name, "Slow box");
    ASSERT_EQ(serverCards().size(), 1);
    EXPECT_TRUE(need("discoveryStartTest")->isEnabled());
}

TEST(LiveTestStage, FollowsTheProgress) {
    const struct {
        double progress;
        const char* stage;
    } cases[] = {{0, "Ping"},          {0.0999, "Ping"}, {0.1, "Download"},
                 {0.5499, "Download"}, {0.55, "Upload"}, {1, "Upload"}};
    for (const auto& c : cases) {
        EXPECT_EQ(LiveTestScreen::stageLabel(c.progress), c.stage) << c.progress;
    }
}

TEST(ResultVerdict, ThresholdsAndSameHost) {
    const struct {
        double download;
        bool same;
        const char* verdict;
    } cases[] = {{400.0, false, "Great for heavy multi-device use"},
                 {399.99, false, "Fast file copies and 4K on several screens"},
                 {100, false, "Fast file copies and 4K on several screens"},
                 {99.99, false, "Solid 4K streaming between these devices"},
                 {25, false, "Solid 4K streaming between these devices"},
                 {10, false, "Fine for HD streaming and browsing"},
                 {9.99, false, "May struggle with video \u2014 check signal or move closer"},
                 {5000, true, "Both ends of this test were this device"},
                 {0.5, true, "Both ends of this test were this device"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ResultScreen::verdict(c.download, c.same), QString::fromUtf8(c.verdict))
            << c.download;
    }
}

TEST_F(ClientScreensTest, ARealRunHandsOverToTheResultOnceAndDoneGoesHome) {
    startServer();
    discover({testing::tarvikService(QStringLiteral("Office Mac"), *h.server().port())});
    QList<QString> pushed;
    QObject::connect(&nav(), &NavigationStack::pushed, &nav(),
                     [&](QWidget* screen) { pushed << screen->objectName(); });
    click("discoveryStartTest");
    ASSERT_EQ(topName(), "liveTestScreen");
    EXPECT_TRUE(shown("liveGauge"));
    EXPECT_TRUE(waitUntil([&] { return text("liveStage") == "Download"; }));
    ASSERT_TRUE(
        waitUntil([&] { return topName() == "resultScreen"; }, std::chrono::milliseconds(20000)));
    // The controller keeps notifying while the row is written and the result posted.
    EXPECT_TRUE(waitUntil([&] { return !h.server().recentResults().isEmpty(); }));
    settle();
    EXPECT_EQ(pushed, QList<QString>({"liveTestScreen", "resultScreen"}));
    EXPECT_EQ(nav().depth(), 3);  // home, discovery, result: the live screen gave its place
    // Loopback: both ends were this machine.
    EXPECT_EQ(text("resultVerdict"), "Both ends of this test were this device");
    EXPECT_TRUE(shown("sameHostNote"));
    EXPECT_EQ(text("resultPeer"), "to Tarvik on linux over wifi");
    EXPECT_TRUE(text("statValue", need("statDownload")).endsWith(" Mbps"));

    click("resultDone");
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_EQ(h.client().phase(), ClientPhase::browsing);
    EXPECT_TRUE(text("homeHistoryPreview").startsWith("Last test: "));
    EXPECT_TRUE(text("homeHistoryPreview").contains(" Mbps with Tarvik on linux \u2022 just now"));
}

TEST_F(ClientScreensTest, ResultFiguresTestAgainAndBackFromTheNewRun) {
    startServer();
    h.sameHost = false;
    h.script = testing::Script{
        {event(TestPhase::ping, 0, 0, 0.04, 0.1), event(TestPhase::done, 412.44, 388.05, 0.04, 1)}};
    discover({testing::tarvikService(QStringLiteral("Office Mac"), *h.server().port())});
    click("discoveryStartTest");
    QPointer<QWidget> coveredStart = need("discoveryStartTest", nav().widget(1));
    ASSERT_TRUE(waitUntil([&] { return topName() == "resultScreen"; }));
    settle();
    // The covered discovery screen did not rebuild on each notification of the run.
    EXPECT_FALSE(coveredStart.isNull());
    EXPECT_EQ(text("resultVerdict"), "Great for heavy multi-device use");
    EXPECT_FALSE(shown("sameHostNote"));
    EXPECT_EQ(text("statValue", need("statDownload")), "412.4 Mbps");
    EXPECT_EQ(text("statValue", need("statUpload")), "388.1 Mbps");
    EXPECT_EQ(text("statValue", need("statPing")), "0.0 ms");

    // Back from the result returns to the servers, ready for another run.
    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(topName(), "discoveryScreen");
    EXPECT_EQ(h.client().phase(), ClientPhase::browsing);
    EXPECT_TRUE(coveredStart.isNull());  // shown again: brought up to date
    EXPECT_TRUE(need("discoveryStartTest")->isEnabled());
    click("discoveryStartTest");
    ASSERT_TRUE(waitUntil([&] { return topName() == "resultScreen"; }));
    settle();

    h.script = testing::Script{{event(TestPhase::ping, 0, 0, 0.04, 0.05)}, 10ms, true};
    click("resultTestAgain");
    EXPECT_EQ(topName(), "liveTestScreen");
    EXPECT_EQ(h.client().phase(), ClientPhase::testing);
    EXPECT_EQ(nav().depth(), 3);
    QTest::keyClick(top(), Qt::Key_Escape);  // back cancels the run
    settle();
    EXPECT_EQ(topName(), "discoveryScreen");
    EXPECT_TRUE(waitUntil([&] { return h.client().phase() == ClientPhase::browsing; }));
}

TEST_F(ClientScreensTest, FailureInUploadShowsThePhaseAndRetryRunsAgain) {
    startServer();
    TestProgress failed = event(TestPhase::error, 300, 2, 1, 0.7);
    failed.error = QStringLiteral("Upload stalled: no data for 5 s");
    failed.failedPhase = TestPhase::upload;
    h.script = testing::Script{{event(TestPhase::download, 300, 0, 1, 0.3), failed}};
    discover({testing::tarvikService(QStringLiteral("Office Mac"), *h.server().port())});
    click("discoveryStartTest");
    ASSERT_TRUE(waitUntil([&] { return h.client().phase() == ClientPhase::error; }));
    settle();
    EXPECT_TRUE(shown("liveErrorTitle"));
    EXPECT_FALSE(shown("liveGauge"));
    EXPECT_EQ(text("liveFailedPhase"), "Failed during: upload");
    EXPECT_EQ(text("liveErrorMessage"), "Upload stalled: no data for 5 s");

    h.script = testing::Script{{event(TestPhase::ping, 0, 0, 1, 0.05)}, 10ms, true};
    click("liveRetry");
    EXPECT_EQ(topName(), "liveTestScreen");
    ASSERT_TRUE(waitUntil([&] { return h.client().phase() == ClientPhase::testing; }));
    settle();
    EXPECT_TRUE(shown("liveGauge"));
    EXPECT_EQ(text("liveStage"), "Ping");
    click("liveCancel");
    EXPECT_EQ(topName(), "discoveryScreen");
    EXPECT_TRUE(waitUntil([&] { return h.client().phase() == ClientPhase::browsing; }));
}

TEST_F(ClientScreensTest, NoAnswerToTheInfoRequestShowsTheFriendlySentenceOnly) {
    click("homeStartTest");
    h.client().select(
        {QStringLiteral("Gone"), QString(), QStringLiteral("127.0.0.1"), closedPort()});
    settle();
    click("discoveryStartTest");
    ASSERT_TRUE(waitUntil([&] { return h.client().phase() == ClientPhase::error; }));
    settle();
    EXPECT_FALSE(shown("liveFailedPhase"));
    EXPECT_EQ(text("liveErrorMessage"), *h.client().errorMessage());
    EXPECT_TRUE(text("liveErrorMessage").startsWith("Nothing answered at that address."));
    click("liveBack");
    EXPECT_EQ(topName(), "discoveryScreen");
    EXPECT_EQ(h.client().phase(), ClientPhase::browsing);
}

}  // namespace
}  // namespace tarvik::testing
