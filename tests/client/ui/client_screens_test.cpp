#include "client/ui/discovery_screen.h"
#include "client/ui/live_test_screen.h"
#include "client/ui/manual_ip_dialog.h"
#include "client/ui/result_screen.h"
#include "support/cli_process.h"
#include "support/screen_fixture.h"
#include "widgets/action_button.h"
#include "widgets/bufferbloat_card.h"
#include "widgets/fitted_figure.h"
#include "widgets/grade_badge.h"
#include "widgets/radial_gauge.h"

#include <QDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <signal.h>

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
    explicit ClientScreensTest(testing::HarnessOptions options = quickRuns())
        : ScreenTest(std::move(options)) {}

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

TEST_F(ClientScreensTest, DiscoverySaysItIsSearchingOrWhyItCannot) {
    discover({});
    EXPECT_TRUE(shown("discoverySearching"));
    EXPECT_FALSE(shown("discoveryUnavailable"));
    const QList<QLabel*> texts = need("discoveryEmpty")->findChildren<QLabel*>();
    QStringList words;
    for (const QLabel* label : texts) {
        words << label->text();
    }
    EXPECT_TRUE(words.contains(
        "Open Tarvik on a second device on the same network and click Start Server. It shows up "
        "here within a few seconds \u2014 or type its address with Enter IP manually below."));
    EXPECT_EQ(text("discoverySingleDeviceHint"),
              "Only have this device? Go back and click Start Server here, then open the address "
              "it shows in this device\u2019s own web browser. The test runs between the browser "
              "and the app, on the same device.");
    click("backButton");
    ASSERT_TRUE(waitUntil([&] { return h.client().browseState() == BrowseState::stopped; }));

    // No mDNS daemon on this machine: the notice says so and points at the typed address.
    h.mdns().browseFailure = QStringLiteral("mDNS: cannot reach avahi-daemon: Daemon not running");
    click("homeStartTest");
    ASSERT_TRUE(waitUntil([&] { return shown("discoveryUnavailable"); }));
    EXPECT_FALSE(shown("discoverySearching"));
    EXPECT_EQ(h.client().browseState(), BrowseState::unavailable);
    QStringList notice;
    for (const QLabel* label : need("discoveryUnavailable")->findChildren<QLabel*>()) {
        notice << label->text();
    }
    EXPECT_TRUE(notice.contains("Automatic discovery is unavailable"));
    EXPECT_TRUE(notice.contains(
        "This device\u2019s mDNS service, avahi-daemon, is not running, so servers on the network "
        "cannot be found by name. Type the server\u2019s address with Enter IP manually below; "
        "its server screen shows it."))
        << notice.join(" | ").toStdString();
    EXPECT_TRUE(shown("discoveryEnterIp"));

    // Once it works again, the next visit searches.
    click("backButton");
    h.mdns().browseFailure.reset();
    click("homeStartTest");
    ASSERT_TRUE(waitUntil([&] { return shown("discoverySearching"); }));
    EXPECT_FALSE(shown("discoveryUnavailable"));
}

TEST(DiscoveryUnavailable, SaysWhyInOneSentence) {
    const struct {
        const char* failure;
        const char* reason;
    } cases[] = {
        {"mDNS: cannot reach avahi-daemon: Daemon not running",
         "This device\u2019s mDNS service, avahi-daemon, is not running, so servers on the "
         "network cannot be found by name."},
        {"mDNS: cannot browse: Access denied",
         "This device\u2019s mDNS service could not search the network (cannot browse: Access "
         "denied)."},
        {"", "This device\u2019s mDNS service could not search the network (no reason given)."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiscoveryScreen::unavailableReason(QString::fromUtf8(c.failure)),
                  QString::fromUtf8(c.reason));
    }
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

// A server that has left the list is no longer what Start Test would test, even though it was
// the last one chosen.
TEST_F(ClientScreensTest, StartTestNeedsASelectionThatIsStillListed) {
    discover({testing::tarvikService(QStringLiteral("Office Mac"), 52520)});
    ASSERT_TRUE(h.client().selected().has_value());
    EXPECT_TRUE(need("discoveryStartTest")->isEnabled());

    h.mdns().announce({});
    ASSERT_TRUE(waitUntil([&] { return serverCards().isEmpty(); }));
    settle();
    EXPECT_TRUE(shown("discoveryEmpty"));
    EXPECT_TRUE(h.client().selected().has_value());  // kept, for when it comes back
    EXPECT_FALSE(need("discoveryStartTest")->isEnabled());
    QTest::mouseClick(need("discoveryStartTest"), Qt::LeftButton);
    settle();
    EXPECT_EQ(topName(), "discoveryScreen");
    EXPECT_EQ(h.client().phase(), ClientPhase::browsing);

    // Another server listed, the old selection still not: nothing to start until one is chosen.
    h.mdns().announce({testing::tarvikService(QStringLiteral("Lab"), 52521)});
    ASSERT_TRUE(waitUntil([&] { return serverCards().size() == 1; }));
    settle();
    EXPECT_FALSE(need("discoveryStartTest")->isEnabled());
    QTest::mouseClick(serverCards()[0], Qt::LeftButton);
    settle();
    EXPECT_TRUE(need("discoveryStartTest")->isEnabled());

    h.mdns().announce({testing::tarvikService(QStringLiteral("Lab"), 52521),
                       testing::tarvikService(QStringLiteral("Office Mac"), 52520)});
    ASSERT_TRUE(waitUntil([&] { return serverCards().size() == 2; }));
    settle();
    EXPECT_TRUE(need("discoveryStartTest")->isEnabled());
}

// Runs long enough to stop a server in the middle of its download, and a stall noticed soon.
testing::HarnessOptions longDownloads() {
    testing::HarnessOptions options;
    options.runner.window = 30s;
    options.runner.grace = 100ms;
    options.runner.stallTimeout = 1500ms;
    return options;
}

class KilledServerTest : public ClientScreensTest {
protected:
    KilledServerTest() : ClientScreensTest(longDownloads()) {}
};

// A real `tarvik-cli serve` killed while it serves the download: the window says the server
// stopped answering, during what, and what to check; the runner's own words stay for the log.
TEST_F(KilledServerTest, AServerKilledMidTestIsSaidToHaveStoppedAnswering) {
    QProcess serve;
    testing::startCli(serve, {"serve", "--json"});
    QByteArray served;
    ASSERT_TRUE(waitUntil(
        [&] {
            served += serve.readAllStandardOutput();
            return served.contains("\"serving\"");
        },
        20s))
        << serve.readAllStandardError().toStdString();
    const QString port = QRegularExpression(QStringLiteral(":(\\d+)\""))
                             .match(QString::fromUtf8(served))
                             .captured(1);
    discover({});
    QDialog* dialog = openDialog();
    type(dialog, QStringLiteral("127.0.0.1"), port);
    click("manualAdd", dialog);
    ASSERT_TRUE(waitUntil([&] { return h.client().selected().has_value(); }));
    settle();
    click("discoveryStartTest");
    ASSERT_EQ(topName(), "liveTestScreen");
    ASSERT_TRUE(waitUntil([&] { return h.client().liveDownloadMbps() > 0; }, 15s));

    ::kill(static_cast<pid_t>(serve.processId()), SIGKILL);
    ASSERT_TRUE(serve.waitForFinished(5000));
    ASSERT_TRUE(waitUntil([&] { return shown("liveErrorCard"); }, 10s));
    EXPECT_EQ(text("liveFailedPhase"), "Failed during: download");
    EXPECT_EQ(text("liveErrorMessage"),
              "The server stopped answering during the download. Check that it is still running "
              "(its Start Server screen still open, or tarvik-cli serve still going) and that its "
              "device is awake and still on this network, then try again.");
    EXPECT_EQ(h.client().errorDetail(), QStringLiteral("TimeoutException: stalled"));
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
    EXPECT_TRUE(need("manualCancel", dialog)->isEnabled());  // it would abandon the probe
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

// The address the server screen shows, pasted whole into the host field, and its other forms.
TEST_F(ClientScreensTest, PastedAddressesFillHostAndPort) {
    startServer();
    const QString up = QString::number(*h.server().port());
    const QString down = QString::number(closedPort());
    discover({});
    const struct {
        QString host, port;            // as typed
        QString hostAfter, portAfter;  // the fields once Add was pressed
        QString error;                 // empty: added
    } cases[] = {
        {"ftp://127.0.0.1", "52520", "ftp://127.0.0.1", "52520",
         "Tarvik servers answer plain http://, not ftp://: give http://HOST:PORT"},
        {"https://127.0.0.1:" + up, "52520", "https://127.0.0.1:" + up, "52520",
         "Tarvik servers answer plain http://, not https://: give http://HOST:PORT"},
        {"http://127.0.0.1:" + up + "/api/info", "52520", "http://127.0.0.1:" + up + "/api/info",
         "52520", "Enter the address as http://HOST:PORT, HOST:PORT or a host name"},
        {"http://127.0.0.1:" + down + "/", "52520", "127.0.0.1", down,
         "Could not reach a Tarvik server at 127.0.0.1:" + down},
        {"http://127.0.0.1", down, "127.0.0.1", down,  // no port in the URL: the field's
         "Could not reach a Tarvik server at 127.0.0.1:" + down},
        {"[::1]:" + down, "52520", "::1", down, "Could not reach a Tarvik server at [::1]:" + down},
        {"::1", down, "::1", down, "Could not reach a Tarvik server at [::1]:" + down},
        {" 127.0.0.1:" + down + " ", "52520", "127.0.0.1", down,
         "Could not reach a Tarvik server at 127.0.0.1:" + down},
        {"127.0.0.1:", "52520", "127.0.0.1", "", "Enter a valid port number"},
        {"http://127.0.0.1:" + up, "52520", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        QDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        QPointer<QDialog> open = dialog;
        type(dialog, c.host, c.port);
        click("manualAdd", dialog);
        ASSERT_TRUE(
            waitUntil([&] { return open.isNull() || need("manualAdd", dialog)->isEnabled(); }));
        if (c.error.isEmpty()) {
            EXPECT_TRUE(open.isNull());
            ASSERT_TRUE(h.client().selected().has_value());
            EXPECT_EQ(h.client().selected()->host, "127.0.0.1");
            EXPECT_EQ(h.client().selected()->port, up.toInt());
            continue;
        }
        ASSERT_FALSE(open.isNull());
        EXPECT_EQ(text("manualError", dialog), c.error);
        EXPECT_EQ(need<QLineEdit>("manualHostField", dialog)->text(), c.hostAfter);
        EXPECT_EQ(need<QLineEdit>("manualPortField", dialog)->text(), c.portAfter);
        dialog->close();
        settle();
    }
    EXPECT_EQ(h.client().manualServers().size(), 1);
}

// Cancel and Escape abandon a probe in flight: its late answer adds nothing.
TEST_F(ClientScreensTest, CancelDuringTheProbeAbandonsIt) {
    QTcpServer slow;
    ASSERT_TRUE(slow.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&slow, &QTcpServer::newConnection, &slow, [&] {
        QTcpSocket* socket = slow.nextPendingConnection();
        ++connections;
        QTimer::singleShot(300, socket, [socket] {
            const QByteArray body = R"({"name":"Slow box","model":"linux","network_type":"wifi"})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
        });
    });
    discover({});
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        QDialog* dialog = openDialog();
        QPointer<QDialog> open = dialog;
        type(dialog, QStringLiteral("127.0.0.1"), QString::number(slow.serverPort()));
        click("manualAdd", dialog);
        ASSERT_TRUE(need<ActionButton>("manualAdd", dialog)->busy());
        if (escape) {
            QTest::keyClick(find("manualHostField", dialog), Qt::Key_Escape);
        } else {
            click("manualCancel", dialog);
        }
        settle();
        EXPECT_TRUE(open.isNull());  // closed at once, not after the answer
        QTest::qWait(500);           // past the moment the server would have answered
        EXPECT_TRUE(h.client().manualServers().isEmpty());
        EXPECT_FALSE(h.client().selected().has_value());
    }
    EXPECT_EQ(connections, 2);
}

// A wrapped error grows the dialog; it never squeezes the fields.
TEST_F(ClientScreensTest, ATwoLineErrorLeavesTheFieldsWhole) {
    discover({});
    QDialog* dialog = openDialog();
    const QString port = QString::number(closedPort());
    type(dialog, QStringLiteral("127.0.0.1"), port);
    auto* host = need<QLineEdit>("manualHostField", dialog);
    const int fieldHeight = host->height();
    click("manualAdd", dialog);
    ASSERT_TRUE(waitUntil([&] { return need("manualAdd", dialog)->isEnabled(); }));
    settle();
    auto* error = need<QLabel>("manualError", dialog);
    ASSERT_EQ(error->text(), "Could not reach a Tarvik server at 127.0.0.1:" + port);
    EXPECT_GT(error->heightForWidth(error->width()), error->fontMetrics().lineSpacing())
        << "the case needs a wrapped error";
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
    for (auto* field : {host, need<QLineEdit>("manualPortField", dialog)}) {
        EXPECT_EQ(field->height(), fieldHeight) << field->objectName().toStdString();
        EXPECT_GE(field->height(), field->sizeHint().height());
    }
    for (const char* label : {"manualCancel", "manualAdd"}) {
        QWidget* button = need(label, dialog);
        EXPECT_TRUE(
            dialog->rect().contains(QRect(button->mapTo(dialog, QPoint()), button->size())));
        EXPECT_GE(button->mapTo(dialog, QPoint()).y(),
                  error->mapTo(dialog, QPoint()).y() + error->height());
    }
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

// At the start of the upload the figure reads 0.0 Mbps: the needle is there too, not still
// sweeping down from the download's figure.
TEST_F(ClientScreensTest, NeedleAndFigureStartTheUploadTogether) {
    startServer();
    h.script = testing::Script{
        {event(TestPhase::ping, 0, 0, 1, 0.1), event(TestPhase::download, 800, 0, 1, 0.5),
         event(TestPhase::upload, 800, 0, 1, 0.56)},
        300ms,
        true};
    discover({testing::tarvikService(QStringLiteral("Office Mac"), *h.server().port())});
    click("discoveryStartTest");
    auto* gauge = need<RadialGauge>("liveGauge");
    ASSERT_TRUE(waitUntil([&] { return text("liveStage") == "Download"; }));
    ASSERT_TRUE(waitUntil([&] { return gauge->value() == 800; }));
    ASSERT_TRUE(waitUntil([&] { return text("liveStage") == "Upload"; }));
    EXPECT_EQ(text("liveFigure"), "0.0 Mbps");
    EXPECT_EQ(gauge->shownValue(), 0);
    click("liveCancel");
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

TEST(ResultPeerLine, LeavesOutALinkTypeTheServerDoesNotKnow) {
    const struct {
        const char* type;
        const char* line;
    } cases[] = {{"wifi", "to Office Mac over wifi"},
                 {"ethernet", "to Office Mac over ethernet"},
                 {"unknown", "to Office Mac"},
                 {"", "to Office Mac"}};
    for (const auto& c : cases) {
        const ServerIdentity identity{QStringLiteral("Office Mac"), QStringLiteral("linux"),
                                      QString::fromLatin1(c.type), std::nullopt};
        EXPECT_EQ(ResultScreen::peerLine(identity), QString::fromLatin1(c.line)) << c.type;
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
    // The measured goodput under Details, 1.04 times below the headline estimate.
    const TestProgress& result = *h.client().result();
    EXPECT_GT(result.downloadGoodputMbps, 0);
    EXPECT_NEAR(result.downloadGoodputMbps * 1.04, result.downloadMbps, 1e-6);
    EXPECT_TRUE(text("resultGoodput")
                    .startsWith(QStringLiteral("Goodput: %1 Mbps down, %2 Mbps up")
                                    .arg(result.downloadGoodputMbps, 0, 'f', 1)
                                    .arg(result.uploadGoodputMbps, 0, 'f', 1)))
        << text("resultGoodput").toStdString();

    click("resultDone");
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_EQ(h.client().phase(), ClientPhase::browsing);
    EXPECT_TRUE(text("homeHistoryPreview").startsWith("Last test: "));
    EXPECT_TRUE(text("homeHistoryPreview").contains(" Mbps with Tarvik on linux \u2022 just now"));
}

TEST_F(ClientScreensTest, ResultFiguresTestAgainAndBackFromTheNewRun) {
    startServer();
    h.sameHost = false;
    TestProgress done = event(TestPhase::done, 412.44, 388.05, 0.04, 1);
    done.downloadGoodputMbps = 396.58;
    done.uploadGoodputMbps = 373.12;
    h.script = testing::Script{{event(TestPhase::ping, 0, 0, 0.04, 0.1), done}};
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
    EXPECT_EQ(text("resultGoodput"),
              "Goodput: 396.6 Mbps down, 373.1 Mbps up \u2014 the TCP payload that arrived, what "
              "a file copy sees. Download and Upload above add 4% for TCP/IP and Ethernet "
              "headers, an estimate of the link\u2019s rate.");
    EXPECT_TRUE(text("resultPingDetail").startsWith("Ping: the shortest of ten"));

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

// The round trip under load shows on the live screen as it comes, then as the result's card with
// the grade and responsiveness, and the history keeps it.
TEST_F(ClientScreensTest, LatencyUnderLoadShowsLiveThenAsTheResultCardAndIsKept) {
    startServer();
    h.sameHost = false;
    TestProgress early = event(TestPhase::download, 120, 0, 0.9, 0.2);
    TestProgress loaded = event(TestPhase::download, 300, 0, 0.9, 0.3);
    loaded.loadedLatencyMs = 48.25;
    h.script = testing::Script{{early}, 10ms, true};
    discover({testing::tarvikService(QStringLiteral("Office Mac"), *h.server().port())});
    click("discoveryStartTest");
    ASSERT_TRUE(waitUntil([&] { return h.client().liveProgress() >= 0.2; }));
    settle();
    // No probe in yet: the line is kept, empty, so the figures above do not move.
    EXPECT_EQ(text("liveLoadedLatency").trimmed(), QString());
    EXPECT_EQ(need("liveLoadedLatency")->accessibleName(), "Latency under load not measured yet");
    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    ASSERT_TRUE(waitUntil([&] { return h.client().phase() == ClientPhase::browsing; }));

    h.script = testing::Script{{loaded}, 10ms, true};
    click("discoveryStartTest");
    ASSERT_TRUE(waitUntil([&] { return h.client().liveProgress() >= 0.3; }));
    settle();
    EXPECT_EQ(text("liveLoadedLatency"), "Latency under load 48 ms");
    EXPECT_EQ(need("liveLoadedLatency")->accessibleName(), "Latency under load 48 ms");
    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    ASSERT_TRUE(waitUntil([&] { return h.client().phase() == ClientPhase::browsing; }));

    TestProgress done = event(TestPhase::done, 310, 95, 0.9, 1);
    done.latency = LatencyUnderLoadSummary{.idle = 0.9,
                                           .download = 48.2,
                                           .upload = 251.0,
                                           .bloat = 250.1,
                                           .worstPhase = LoadPhase::upload,
                                           .grade = BufferbloatGrade::f};
    done.rpm = 412.4;
    h.script = testing::Script{{loaded, done}};
    click("discoveryStartTest");
    ASSERT_TRUE(waitUntil([&] { return topName() == "resultScreen"; }));
    settle();
    QWidget* card = need("lanBufferbloatCard");
    EXPECT_EQ(card->accessibleName(), "Latency under load, grade F");
    EXPECT_EQ(need<GradeBadge>("gradeBadge", card)->letter(), "F");
    EXPECT_EQ(text("rpmFigure", card), "412 RPM");
    EXPECT_EQ(text("bufferbloatHeadline", card), "Latency rose by 250 ms while uploading.");
    EXPECT_EQ(text("bufferbloatBreakdown", card),
              "Idle 0.90 ms \u00b7 Download 48 ms \u00b7 Upload 251 ms");

    // The history keeps the run's latency under load, its grade and responsiveness.
    ASSERT_TRUE(waitUntil([&] { return !h.history().allEntries().isEmpty(); }));
    const HistoryEntry row = h.history().allEntries().first();
    EXPECT_EQ(row.grade, QStringLiteral("F"));
    EXPECT_EQ(row.bloatMs, 250.1);
    EXPECT_EQ(row.latencyDownloadMs, 48.2);
    EXPECT_EQ(row.latencyUploadMs, 251.0);
    EXPECT_EQ(row.rpm, 412.4);

    // A run without probes (an older runner's result) shows no card.
    h.script = testing::Script{{event(TestPhase::done, 310, 95, 0.9, 1)}};
    click("resultTestAgain");
    ASSERT_TRUE(waitUntil([&] { return topName() == "resultScreen"; }));
    settle();
    EXPECT_EQ(top()->findChild<QWidget*>(QStringLiteral("lanBufferbloatCard")), nullptr);
}

// Multi-gigabit figures must fit a narrow window: shrunk to fit, never cut, columns aligned.
TEST_F(ClientScreensTest, ResultFiguresFitTheWindowAtEverySize) {
    startServer();
    h.sameHost = false;
    discover({testing::tarvikService(QStringLiteral("Office Mac"), *h.server().port())});
    const struct {
        double download, upload, ping, jitter;
        const char* downloadText;
    } results[] = {
        {0.0, 0.0, 0.0, 0.0, "0.0 Mbps"},
        {941.2, 938.7, 0.4, 0.1, "941.2 Mbps"},
        {9219.3, 10117.0, 0.04, 0.02, "9219.3 Mbps"},
        {99999.9, 99999.9, 9999.9, 9999.9, "99999.9 Mbps"},
    };
    for (const auto& r : results) {
        SCOPED_TRACE(r.downloadText);
        h.script = testing::Script{{event(TestPhase::done, r.download, r.upload, r.ping, 1)}};
        h.script->events.front().jitterMs = r.jitter;
        click("discoveryStartTest");
        ASSERT_TRUE(waitUntil([&] { return topName() == "resultScreen"; }));
        settle();
        ASSERT_EQ(text("statValue", need("statDownload")), r.downloadText);
        for (const QSize size : {QSize(400, 700), QSize(480, 820)}) {
            SCOPED_TRACE(size.width());
            shell->resize(size);
            settle();
            auto* viewport = top()->findChild<QScrollArea*>()->viewport();
            const QRect visible = viewport->rect();
            const auto within = [&](QWidget* w) {
                return visible.contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()));
            };
            QList<QWidget*> tiles;
            for (const char* key : {"statDownload", "statUpload", "statPing", "statJitter"}) {
                QWidget* tile = need(key);
                tiles << tile;
                EXPECT_TRUE(within(tile)) << key;
                auto* figure = need<FittedFigure>("statValue", tile);
                EXPECT_TRUE(within(figure)) << key;
                const QFont shown = figure->shownFont();
                EXPECT_LE(QFontMetricsF(shown).horizontalAdvance(figure->text()),
                          figure->contentsRect().width())
                    << key << " " << figure->text().toStdString();
                EXPECT_GE(shown.pixelSize(), 16) << key << " shrunk out of reading size";
            }
            // Two aligned columns of equal tiles.
            EXPECT_EQ(tiles[0]->width(), tiles[1]->width());
            EXPECT_EQ(tiles[0]->x(), tiles[2]->x());
            EXPECT_EQ(tiles[1]->x(), tiles[3]->x());
            EXPECT_EQ(tiles[0]->width(), tiles[2]->width());
            EXPECT_TRUE(within(need("resultDone")));
            EXPECT_TRUE(within(need("resultTestAgain")));
        }
        QTest::keyClick(top(), Qt::Key_Escape);
        settle();
        ASSERT_EQ(topName(), "discoveryScreen");
    }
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
    // Announced a moment ago, gone since.
    discover({testing::tarvikService(QStringLiteral("Gone"), closedPort())});
    ASSERT_TRUE(h.client().selected().has_value());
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
