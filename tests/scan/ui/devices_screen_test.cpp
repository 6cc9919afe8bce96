// The devices screen on its real controller, through the shell, with the scanner probing a
// scripted network (support/scan_world): no real address is ever probed.
#include "scan/ui/scan_progress_block.h"
#include "support/screen_fixture.h"
#include "widgets/icons.h"
#include "widgets/screen.h"
#include "widgets/title_bar.h"

#include <QAccessible>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

namespace tarvik::testing {
namespace {

using namespace std::chrono_literals;

const char* const kNotices[] = {"devicesFailureCard", "devicesMdnsUnavailableCard",
                                "devicesPartialBlockCard", "devicesMakersUnavailableCard",
                                "devicesEmptyCard"};

class DevicesScreenTest : public ScreenTest {
protected:
    void TearDown() override {
        // Nothing stays held for the next test's engine thread.
        h.scanWorld.sweepLimit = -1;
        h.scanWorld.holdNames = false;
        ScreenTest::TearDown();
    }

    void openDevices() {
        click("toolDevices");
        ASSERT_EQ(topName(), "devicesScreen");
    }
    bool waitForScanEnd() {
        const bool ended = waitUntil([&] { return !h.deviceScan().scanning(); }, 20s);
        settle();
        return ended;
    }
    QStringList cardNames() {
        QStringList names;
        for (QWidget* card :
             top()->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^device_")))) {
            if (card->isVisibleTo(top())) {
                names << card->objectName();
            }
        }
        return names;
    }
    QStringList shownNotices() {
        QStringList names;
        for (const char* key : kNotices) {
            if (shown(key)) {
                names << QString::fromLatin1(key);
            }
        }
        return names;
    }
    bool rescanEnabled() { return need("devicesRescanButton")->isEnabled(); }
};

// --- The progress block on its own ---------------------------------------------------------

ScanProgress snapshot(ScanPhase phase, int probed, int total, std::optional<QString> subnet) {
    return {.phase = phase, .probed = probed, .total = total, .scannedSubnet = std::move(subnet)};
}

TEST(ScanProgressBlock, LabelAndBarForEachMomentOfAScan) {
    const QString subnet = QStringLiteral("192.168.1.0/24");
    const struct {
        std::optional<ScanProgress> progress;
        const char* label;
        int bar;  // of 1000
    } cases[] = {
        {std::nullopt, "Working out which network this device is on...", 0},
        {snapshot(ScanPhase::sweeping, 0, 1265, subnet),
         "Checking 192.168.1.0/24 - 0 of 1265 probes", 0},
        {snapshot(ScanPhase::sweeping, 300, 1265, subnet),
         "Checking 192.168.1.0/24 - 300 of 1265 probes", 237},
        {snapshot(ScanPhase::sweeping, 12, 1265, std::nullopt), "Checking the local network...", 9},
        {snapshot(ScanPhase::resolving, 1265, 1265, subnet),
         "Looking up names for the devices that answered...", 1000},
        {snapshot(ScanPhase::failed, 0, 0, std::nullopt), "Checking the local network...", 0},
    };
    for (const auto& c : cases) {
        ScanProgressBlock block(c.progress);
        auto* label = block.findChild<QLabel*>(QStringLiteral("devicesProgressLabel"));
        auto* bar = block.findChild<QProgressBar*>(QStringLiteral("devicesProgressBar"));
        ASSERT_NE(label, nullptr);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(bar->value(), c.bar) << c.label;
        // What a screen reader hears for the bar: a name, and the step the label shows.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(bar);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Scan progress"));
        EXPECT_EQ(read->text(QAccessible::Description), QString::fromLatin1(c.label));
    }
}

// --- A scan on the screen ------------------------------------------------------------------

TEST_F(DevicesScreenTest, TheHomeTileIsLiveAndOpensTheScreen) {
    EXPECT_TRUE(shell->canOpen(Destination::devices));
    EXPECT_TRUE(need("toolDevices")->isEnabled());
    openDevices();
    EXPECT_EQ(static_cast<Screen*>(top())->titleBar()->title(), "Devices");
    EXPECT_EQ(need<QToolButton>("devicesRescanButton")->toolTip(), "Scan again");
}

TEST_F(DevicesScreenTest, SweepThenNamesThenDoneWithTheRescanButtonOffThroughout) {
    h.scanWorld.setHost(QStringLiteral("192.168.1.4"), ProbeOutcome::refused, {80});
    h.scanWorld.sweepLimit = 300;
    h.scanWorld.holdNames = true;
    openDevices();

    // Held in the sweep: the first 300 probes (all on port 80) are done.
    ASSERT_TRUE(waitUntil([&] {
        const auto& p = h.deviceScan().progress();
        return p && p->probed >= 288;
    }));
    settle();
    const ScanProgress sweeping = *h.deviceScan().progress();
    EXPECT_EQ(text("devicesProgressLabel"),
              QStringLiteral("Checking 192.168.1.0/24 - %1 of 1265 probes").arg(sweeping.probed));
    EXPECT_LE(sweeping.probed, 300);
    EXPECT_FALSE(rescanEnabled());
    EXPECT_EQ(cardNames(), QStringList({"device_192.168.1.20", "device_192.168.1.4"}));

    h.scanWorld.sweepLimit = -1;
    ASSERT_TRUE(waitUntil([&] {
        const auto& p = h.deviceScan().progress();
        return p && p->phase == ScanPhase::resolving;
    }));
    settle();
    EXPECT_EQ(text("devicesProgressLabel"),
              QStringLiteral("Looking up names for the devices that answered..."));
    EXPECT_FALSE(rescanEnabled());

    h.scanWorld.holdNames = false;
    ASSERT_TRUE(waitForScanEnd());
    EXPECT_EQ(h.deviceScan().progress()->phase, ScanPhase::done);
    EXPECT_FALSE(shown("devicesProgress"));
    EXPECT_TRUE(rescanEnabled());
    EXPECT_TRUE(shown("devicesMethodNote"));
}

// Which notices a finished scan shows, and whether device cards follow.
TEST_F(DevicesScreenTest, EachOutcomeShowsItsNoticesAndNoOther) {
    const struct {
        const char* name;
        std::function<void(AppHarness&)> world;
        QStringList notices;
        const char* failureTitle;  // of the failure notice, when there is one
        QStringList cards;
        const char* noteStart;  // the method note's second paragraph
    } cases[] = {
        {"no LAN address",
         [](AppHarness& a) { a.scanLocalIp.reset(); },
         {"devicesFailureCard"},
         "No local network to scan",
         {},
         "Tarvik checks the local network: it asks every address"},
        {"every probe denied",
         [](AppHarness& a) { a.scanWorld.setSilence(ProbeOutcome::permissionDenied); },
         {"devicesFailureCard"},
         "Local network access was blocked",
         {},
         "Tarvik checked 192.168.1.0/24: it asks every address"},
        {"some probes denied",
         [](AppHarness& a) {
             a.scanWorld.setSilence(ProbeOutcome::permissionDenied);
             a.scanWorld.setHost(QStringLiteral("192.168.1.8"), ProbeOutcome::refused);
         },
         {"devicesPartialBlockCard"},
         "",
         {"device_192.168.1.20", "device_192.168.1.8"},
         "Tarvik checked 192.168.1.0/24: it asks every address"},
        {"nothing else answered",
         [](AppHarness&) {},
         {"devicesEmptyCard"},
         "",
         {"device_192.168.1.20"},
         "Tarvik checked 192.168.1.0/24: it asks every address"},
        {"no mDNS browse started",
         [](AppHarness& a) {
             a.nameBrowseFails = true;
             a.scanWorld.setHost(QStringLiteral("192.168.1.8"), ProbeOutcome::refused, {22});
         },
         {"devicesMdnsUnavailableCard"},
         "",
         {"device_192.168.1.20", "device_192.168.1.8"},
         "Tarvik checked 192.168.1.0/24: it asks every address"},
        {"a plain scan",
         [](AppHarness& a) {
             a.scanWorld.setHost(QStringLiteral("192.168.1.8"), ProbeOutcome::refused, {22});
         },
         {},
         "",
         {"device_192.168.1.20", "device_192.168.1.8"},
         "Tarvik checked 192.168.1.0/24: it asks every address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.scanWorld.clear();
        h.scanLocalIp = QStringLiteral("192.168.1.20");
        h.nameBrowseFails = false;
        c.world(h);
        openDevices();
        ASSERT_TRUE(waitForScanEnd());
        EXPECT_EQ(shownNotices(), c.notices);
        if (shown("devicesFailureCard")) {
            EXPECT_EQ(text("noticeTitle", need("devicesFailureCard")),
                      QString::fromLatin1(c.failureTitle));
        }
        EXPECT_EQ(cardNames(), c.cards);
        const QStringList paragraphs = text("devicesMethodNote").split(QStringLiteral("\n\n"));
        ASSERT_EQ(paragraphs.size(), 3);
        EXPECT_TRUE(paragraphs[1].startsWith(QString::fromLatin1(c.noteStart)))
            << paragraphs[1].toStdString();
        EXPECT_TRUE(paragraphs[1].contains(
            QStringLiteral("tries ports 80, 443, 22, 445, 52520 on those that answer,")));
        EXPECT_TRUE(paragraphs[2].startsWith("The hardware address comes from the neighbour table"))
            << paragraphs[2].toStdString();
        nav().popToFirst();
        settle();
    }
}

TEST_F(DevicesScreenTest, TheNothingElseNoticeComesBeforeThisDevicesCard) {
    openDevices();
    ASSERT_TRUE(waitForScanEnd());
    QWidget* notice = need("devicesEmptyCard");
    QWidget* self = need("device_192.168.1.20");
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_LT(notice->mapTo(top(), QPoint()).y(), self->mapTo(top(), QPoint()).y());
}

// --- Device cards --------------------------------------------------------------------------

TEST_F(DevicesScreenTest, CardsShowNameSourcePortsIconAndATestButtonOnlyForAnotherServer) {
    h.mdns().announce(
        {tarvikService(QStringLiteral("Office Mac"), 52520, QStringLiteral("192.168.1.30"))});
    h.mdnsNames.insert(
        QStringLiteral("_googlecast._tcp"),
        {found(QStringLiteral("Living Room TV"), 8009, {{QStringLiteral("192.168.1.5"), false}})});
    h.scanWorld.setHost(QStringLiteral("192.168.1.5"), ProbeOutcome::refused, {443, 80});
    h.scanWorld.setHost(QStringLiteral("192.168.1.7"), ProbeOutcome::refused);
    h.scanWorld.setReverseName(QStringLiteral("192.168.1.7"), QStringLiteral("nas.lan."));
    h.scanWorld.setHost(QStringLiteral("192.168.1.9"), ProbeOutcome::unreachable, {22, 80, 445});
    h.scanWorld.setNeighbour(QStringLiteral("192.168.1.5"), QStringLiteral("00:1a:2b:00:00:05"));
    h.scanWorld.setNeighbour(QStringLiteral("192.168.1.7"), QStringLiteral("da:a1:19:00:00:07"));
    // Answers address resolution only: every probe dropped.
    h.scanWorld.setNeighbour(QStringLiteral("192.168.1.40"), QStringLiteral("00:99:99:00:00:40"));
    openDevices();
    ASSERT_TRUE(waitForScanEnd());

    // This device, then the server, then the rest by address.
    EXPECT_EQ(cardNames(),
              QStringList({"device_192.168.1.20", "device_192.168.1.30", "device_192.168.1.5",
                           "device_192.168.1.7", "device_192.168.1.9", "device_192.168.1.40"}));
    const struct {
        const char* card;
        const char* name;
        const char* address;
        const char* ports;
        Icon icon;
        bool accent;
        const char* testButton;  // "" for none
        const char* hardware;    // "" for no line
    } cases[] = {
        {"device_192.168.1.20", "Tarvik on linux", "192.168.1.20 - this device",
         "This device, running Tarvik", Icon::computer, false, "", ""},
        {"device_192.168.1.30", "Office Mac", "192.168.1.30 - Tarvik device name",
         "Announced Tarvik over mDNS", Icon::speed, true, "testButton_192.168.1.30", ""},
        {"device_192.168.1.5", "Living Room TV", "192.168.1.5 - mDNS name",
         "Answered on ports 80, 443", Icon::devices, false, "",
         "00:1a:2b:00:00:05 - Acme Networks"},
        {"device_192.168.1.7", "nas.lan", "192.168.1.7 - reverse DNS",
         "Answered a connection attempt; no checked port was open", Icon::devices, false, "",
         "da:a1:19:00:00:07 - Private address"},
        {"device_192.168.1.9", "Unidentified device", "192.168.1.9",
         "Answered on ports 22, 80, 445", Icon::devices, false, "", ""},
        {"device_192.168.1.40", "Unidentified device", "192.168.1.40",
         "Present on the network; ignored every checked port", Icon::devices, false, "",
         "00:99:99:00:00:40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        QWidget* card = need(c.card);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(text("deviceName", card), QString::fromLatin1(c.name));
        EXPECT_EQ(text("deviceAddress", card), QString::fromLatin1(c.address));
        EXPECT_EQ(text("devicePorts", card), QString::fromLatin1(c.ports));
        if (*c.hardware) {
            EXPECT_EQ(text("deviceHardware", card), QString::fromLatin1(c.hardware));
        } else {
            EXPECT_FALSE(shown("deviceHardware", card));
        }
        QWidget* icon = need("deviceIcon", card);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->property("iconKind").toInt(), static_cast<int>(c.icon));
        EXPECT_EQ(icon->property("accent").toBool(), c.accent);
        const QList<QPushButton*> buttons = card->findChildren<QPushButton*>();
        if (*c.testButton) {
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons[0]->objectName(), QString::fromLatin1(c.testButton));
            EXPECT_EQ(buttons[0]->text(), "Test");
        } else {
            EXPECT_TRUE(buttons.isEmpty());
        }
    }
    // The unnamed device is told apart in muted italics.
    auto* unnamed = need<QLabel>("deviceName", need("device_192.168.1.9"));
    EXPECT_EQ(unnamed->property("tone").toString(), "muted");
    EXPECT_TRUE(unnamed->font().italic());
    // The registry was read: nothing says makers are unavailable.
    EXPECT_FALSE(shown("devicesMakersUnavailableCard"));
}

TEST_F(DevicesScreenTest, AFinishedScanSaysWhatItFoundWhereHowLongAndWhen) {
    h.scanWorld.setHost(QStringLiteral("192.168.1.5"), ProbeOutcome::refused, {80});
    h.scanWorld.sweepLimit = 0;  // hold the sweep
    openDevices();
    EXPECT_FALSE(shown("devicesSummary"));
    h.scanWorld.sweepLimit = -1;
    ASSERT_TRUE(waitForScanEnd());
    EXPECT_TRUE(shown("devicesSummary"));
    // The harness's clocks: every scan takes 10.4 s and ends at 16:05.
    EXPECT_EQ(text("devicesSummary"),
              QStringLiteral("2 devices on 192.168.1.0/24 \u00b7 10.4 s \u00b7 16:05"));
    // A new scan has no summary until it ends.
    h.scanWorld.sweepLimit = 0;
    click("devicesRescanButton");
    EXPECT_FALSE(shown("devicesSummary"));
    h.scanWorld.sweepLimit = -1;
    ASSERT_TRUE(waitForScanEnd());
    EXPECT_TRUE(shown("devicesSummary"));
}

TEST_F(DevicesScreenTest, TwoNetworksOfferAChoiceAndTheSummaryCountsOnlyTheOneScanned) {
    h.scanWorld.setHost(QStringLiteral("192.168.1.23"), ProbeOutcome::refused, {22});
    h.scanWorld.setHost(QStringLiteral("10.0.4.1"), ProbeOutcome::refused, {80});
    h.scanWorld.setHost(QStringLiteral("10.0.5.40"), ProbeOutcome::refused);
    h.mdns().announce(
        {tarvikService(QStringLiteral("Office Mac"), 52520, QStringLiteral("192.168.1.30"))});
    // One network: nothing to choose.
    openDevices();
    ASSERT_TRUE(waitForScanEnd());
    EXPECT_FALSE(shown("devicesNetworkChoice"));

    h.scanOtherNetworks = {{QStringLiteral("eth0"), QStringLiteral("10.0.5.7"),
                            *ScanSubnet::fromCidr(QStringLiteral("10.0.4.0/23"))}};
    click("devicesRescanButton");
    ASSERT_TRUE(waitForScanEnd());
    auto* choice = need<QComboBox>("devicesNetworkChoice");
    ASSERT_NE(choice, nullptr);
    EXPECT_TRUE(shown("devicesNetworkChoice"));
    EXPECT_EQ(choice->accessibleName(), "Network to scan");
    ASSERT_EQ(choice->count(), 2);
    EXPECT_EQ(choice->itemText(0), "192.168.1.0/24 on wlan0");
    EXPECT_EQ(choice->itemText(1), "10.0.4.0/23 on eth0");
    // The interface rule's first network is scanned unless the user picks another.
    EXPECT_EQ(choice->currentIndex(), 0);
    EXPECT_EQ(text("devicesSummary"),
              QStringLiteral("3 devices on 192.168.1.0/24 \u00b7 10.4 s \u00b7 16:05"));
    EXPECT_FALSE(shown("devicesElsewhereHeading"));

    // Picked from the keyboard: the other network is scanned, at its own size.
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Down);
    EXPECT_TRUE(h.deviceScan().scanning());
    ASSERT_TRUE(waitForScanEnd());
    // The same control across the rebuilds of the scan: an open list would stay open.
    EXPECT_EQ(need<QComboBox>("devicesNetworkChoice"), choice);
    EXPECT_EQ(choice->currentIndex(), 1);
    EXPECT_EQ(cardNames(), (QStringList{"device_10.0.5.7", "device_10.0.4.1", "device_10.0.5.40",
                                        "device_192.168.1.30"}));
    // The Tarvik server of the other network is listed apart, under a heading, and not counted.
    EXPECT_TRUE(shown("devicesElsewhereHeading"));
    EXPECT_TRUE(text("devicesElsewhereHeading").contains("not on 10.0.4.0/23"));
    EXPECT_GT(need("device_192.168.1.30")->y(), need("devicesElsewhereHeading")->y());
    EXPECT_GT(need("devicesElsewhereHeading")->y(), need("device_10.0.5.40")->y());
    EXPECT_EQ(text("devicesSummary"), QStringLiteral("3 devices on 10.0.4.0/23 \u00b7 1 elsewhere "
                                                     "\u00b7 10.4 s \u00b7 16:05"));
    EXPECT_TRUE(text("devicesMethodNote").contains("Tarvik checked 10.0.4.0/23:"));
    EXPECT_FALSE(text("devicesMethodNote").contains("254"));

    // The choice holds for a rescan; once that network is gone, the default comes back.
    click("devicesRescanButton");
    ASSERT_TRUE(waitForScanEnd());
    EXPECT_EQ(h.deviceScan().progress()->scannedSubnet, "10.0.4.0/23");
    h.scanOtherNetworks.clear();
    click("devicesRescanButton");
    ASSERT_TRUE(waitForScanEnd());
    EXPECT_EQ(h.deviceScan().progress()->scannedSubnet, "192.168.1.0/24");
    EXPECT_FALSE(shown("devicesNetworkChoice"));
}

TEST_F(DevicesScreenTest, WithoutTheRegistryAddressesShowAndMakersAreSaidUnavailableOnce) {
    h.scanWorld.setMakersCsv(QString());
    h.scanWorld.setHost(QStringLiteral("192.168.1.5"), ProbeOutcome::refused, {80});
    h.scanWorld.setNeighbour(QStringLiteral("192.168.1.5"), QStringLiteral("00:1a:2b:00:00:05"));
    h.scanWorld.setNeighbour(QStringLiteral("192.168.1.6"), QStringLiteral("00:1a:2b:00:00:06"));
    openDevices();
    ASSERT_TRUE(waitForScanEnd());
    EXPECT_EQ(top()->findChildren<QWidget*>("devicesMakersUnavailableCard").size(), 1);
    EXPECT_TRUE(shown("devicesMakersUnavailableCard"));
    EXPECT_EQ(text("deviceHardware", need("device_192.168.1.5")), "00:1a:2b:00:00:05");
    EXPECT_EQ(text("deviceHardware", need("device_192.168.1.6")), "00:1a:2b:00:00:06");
}

TEST_F(DevicesScreenTest, TestSelectsTheServerRunsATestAndOpensTheLiveTest) {
    ASSERT_TRUE(finish(h.server().start()));
    const quint16 port = *h.server().port();
    // The server is this machine's loopback, the scan's own range 127.0.0.0/24: scripted.
    h.scanLocalIp = QStringLiteral("127.0.0.5");
    h.sameHost = false;
    h.script =
        Script{{{TestPhase::ping, 0, 0, 0.4, 0.1, 0.05, std::nullopt, std::nullopt}}, 10ms, true};
    // Two servers, so that the client chooses none by itself.
    h.mdns().announce(
        {tarvikService(QStringLiteral("Office Mac"), port),
         tarvikService(QStringLiteral("Lab box"), port, QStringLiteral("127.0.0.2"))});
    openDevices();
    ASSERT_TRUE(waitForScanEnd());
    ASSERT_TRUE(shown("testButton_127.0.0.2"));
    EXPECT_FALSE(h.client().selected().has_value());

    click("testButton_127.0.0.1");
    EXPECT_EQ(topName(), "liveTestScreen");
    ASSERT_TRUE(h.client().selected().has_value());
    EXPECT_EQ(h.client().selected()->host, "127.0.0.1");
    EXPECT_EQ(h.client().selected()->port, port);
    EXPECT_EQ(h.client().selected()->name, "Office Mac");
    EXPECT_TRUE(waitUntil([&] { return h.client().liveProgress() >= 0.05; }));
    EXPECT_EQ(h.client().phase(), ClientPhase::testing);
    // Back from the live test is back on the devices screen.
    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(topName(), "devicesScreen");
}

// --- Rescan and leaving --------------------------------------------------------------------

TEST_F(DevicesScreenTest, RescanRunsAFreshScanOfTheNetworkAsItIsNow) {
    h.scanWorld.setHost(QStringLiteral("192.168.1.8"), ProbeOutcome::refused);
    openDevices();
    ASSERT_TRUE(waitForScanEnd());
    EXPECT_EQ(cardNames(), QStringList({"device_192.168.1.20", "device_192.168.1.8"}));
    EXPECT_EQ(h.scanWorld.probes, 1265);

    h.scanWorld.clear();
    h.scanWorld.setHost(QStringLiteral("192.168.1.9"), ProbeOutcome::refused);
    h.scanWorld.sweepLimit = 10;
    click("devicesRescanButton");
    // The old list is gone at once and the button is off for the new scan.
    EXPECT_TRUE(h.deviceScan().scanning());
    EXPECT_FALSE(rescanEnabled());
    EXPECT_FALSE(shown("device_192.168.1.8"));
    EXPECT_TRUE(shown("devicesProgress"));
    h.scanWorld.sweepLimit = -1;
    ASSERT_TRUE(waitForScanEnd());
    EXPECT_EQ(cardNames(), QStringList({"device_192.168.1.20", "device_192.168.1.9"}));
    EXPECT_EQ(h.scanWorld.probes, 2 * 1265);
    EXPECT_TRUE(rescanEnabled());
}

TEST_F(DevicesScreenTest, ANewScanDropsWhatTheOlderOneStillReports) {
    h.scanWorld.setHost(QStringLiteral("192.168.1.8"), ProbeOutcome::refused, {80});
    h.scanWorld.sweepLimit = 20;
    openDevices();
    ASSERT_TRUE(waitUntil([&] { return h.scanWorld.probes >= 20 + 64; }));
    // A second scan while the first is held mid-sweep; the world has changed meanwhile.
    h.scanWorld.clear();
    h.scanWorld.setHost(QStringLiteral("192.168.1.9"), ProbeOutcome::refused);
    h.deviceScan().start();
    h.scanWorld.sweepLimit = -1;
    ASSERT_TRUE(waitForScanEnd());
    settle();
    EXPECT_EQ(h.deviceScan().progress()->phase, ScanPhase::done);
    EXPECT_EQ(cardNames(), QStringList({"device_192.168.1.20", "device_192.168.1.9"}));
    // The first scan took no work after it was cut off: the second did all of its own.
    EXPECT_LT(h.scanWorld.probes, 2 * 1265);
}

TEST_F(DevicesScreenTest, LeavingEndsTheScanTheBrowsesAndTheDiscovery) {
    h.scanWorld.sweepLimit = 100;
    openDevices();
    ASSERT_TRUE(waitUntil([&] { return h.scanWorld.probes >= 100 + 64; }));
    ASSERT_TRUE(h.client().discovery().browsing());
    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_FALSE(h.deviceScan().scanning());
    EXPECT_TRUE(waitUntil([&] { return !h.client().discovery().browsing(); }));
    const int probed = h.scanWorld.probes;
    h.scanWorld.sweepLimit = -1;
    // Long enough for a live sweep to take hundreds more probes.
    QTest::qWait(300);
    EXPECT_EQ(h.scanWorld.probes, probed);
}

}  // namespace
}  // namespace tarvik::testing
