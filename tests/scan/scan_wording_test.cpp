// The hardware-address registry and the sentences a scan is told in, as tables.
#include "scan/hardware_makers.h"
#include "scan/scan_copy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// A registry in the form ieee-data ships: a block the registry divides, with a medium and a
// small block inside it, a quoted owner, an owner kept private.
const char* const kLarge =
    "Registry,Assignment,Organization Name,Organization Address\n"
    "MA-L,001A2B,Acme Networks,1 Road Town US 12345 \n"
    "MA-L,70B3D5,IEEE Registration Authority,445 Hoes Lane Piscataway NJ US 08554 \n"
    "MA-L,3C22FB,\"Widgets, Inc.\",\"2 Street, Suite 5\" Town US \n"
    "MA-L,1100AA,Private,\n";
const char* const kMedium =
    "Registry,Assignment,Organization Name,Organization Address\n"
    "MA-M,70B3D5A,Medium Maker,Somewhere\n";
const char* const kSmall =
    "Registry,Assignment,Organization Name,Organization Address\n"
    "MA-S,70B3D5F2F,Small Maker,Elsewhere\n";

HardwareMakers registry() {
    HardwareMakers makers;
    for (const char* text : {kLarge, kMedium, kSmall}) {
        makers.addCsv(QString::fromUtf8(text));
    }
    return makers;
}

TEST(HardwareMakers, ExactMatchOfTheSmallestBlockNeverAGuess) {
    const HardwareMakers makers = registry();
    ASSERT_TRUE(makers.available());
    const struct {
        const char* address;
        std::optional<QString> maker;
        bool local;
    } cases[] = {
        {"00:1a:2b:10:20:30", QStringLiteral("Acme Networks"), false},
        {"00:1A:2B:10:20:30", QStringLiteral("Acme Networks"), false},  // either case
        {"3c:22:fb:00:00:01", QStringLiteral("Widgets, Inc."), false},  // a quoted owner
        {"70:b3:d5:a1:23:45", QStringLiteral("Medium Maker"), false},   // 28 bits
        {"70:b3:d5:f2:f0:01", QStringLiteral("Small Maker"), false},    // 36 bits
        // The registry's own block with no smaller assignment matching: nobody's maker.
        {"70:b3:d5:b0:00:01", std::nullopt, false},
        {"11:00:aa:00:00:01", std::nullopt, false},  // kept private by its owner
        {"00:1a:2c:10:20:30", std::nullopt, false},  // a neighbouring, unassigned block
        // Locally administered (randomised): a private address, even inside a known block.
        {"02:1a:2b:10:20:30", std::nullopt, true},
        {"3e:22:fb:00:00:01", std::nullopt, true},
        {"da:a1:19:00:00:01", std::nullopt, true},
        {"00:1a:2b:10:20", std::nullopt, false},  // malformed
        {"00:1a:2b:10:20:3g", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const QString address = QString::fromLatin1(c.address);
        EXPECT_EQ(makers.makerOf(address), c.maker) << c.address;
        EXPECT_EQ(isLocallyAdministered(address), c.local) << c.address;
    }
}

TEST(HardwareMakers, LoadsTheFilesOfADirectoryAndIsEmptyWithoutThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(HardwareMakers::load(dir.path()).available());
    EXPECT_FALSE(HardwareMakers::load(dir.filePath("missing")).available());
    for (const auto& [name, text] :
         {std::pair{"oui.csv", kLarge}, {"mam.csv", kMedium}, {"oui36.csv", kSmall}}) {
        QFile file(QDir(dir.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const HardwareMakers loaded = HardwareMakers::load(dir.path());
    EXPECT_TRUE(loaded.available());
    EXPECT_EQ(loaded.makerOf(QStringLiteral("70:b3:d5:f2:f0:01")), QStringLiteral("Small Maker"));
    EXPECT_EQ(loaded.makerOf(QStringLiteral("70:b3:d5:a1:00:01")), QStringLiteral("Medium Maker"));
}

// A FIFO, a huge file or a folder in a registry file's place is left out at once (a FIFO would
// otherwise hold the scan until a writer came), and the regular files beside it still count.
TEST(HardwareMakers, ReadsOnlyRegularFilesOfASaneSizeAndNeverWaits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    const QByteArray fifo = QFile::encodeName(folder.filePath("oui.csv"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QFile huge(folder.filePath("mam.csv"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(kMedium);
    ASSERT_TRUE(huge.resize(qint64(33) * 1024 * 1024));  // sparse: takes no disk
    huge.close();
    ASSERT_TRUE(folder.mkdir("iab.csv"));

    auto onlyIrregular =
        std::async(std::launch::async, [&] { return HardwareMakers::load(dir.path()); });
    if (onlyIrregular.wait_for(10s) != std::future_status::ready) {
        // Let the stuck open go, so the test ends with the failure rather than hangs.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        FAIL() << "loading waited on the FIFO";
    }
    const HardwareMakers none = onlyIrregular.get();
    EXPECT_FALSE(none.available());
    EXPECT_EQ(none.makerOf(QStringLiteral("70:b3:d5:a1:00:01")), std::nullopt);

    QFile small(folder.filePath("oui36.csv"));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write(kSmall);
    small.close();
    const HardwareMakers some = HardwareMakers::load(dir.path());
    EXPECT_TRUE(some.available());
    EXPECT_EQ(some.makerOf(QStringLiteral("70:b3:d5:f2:f0:01")), QStringLiteral("Small Maker"));
}

LanDevice device(QList<int> ports, DevicePresence presence = DevicePresence::answered,
                 bool portsPending = false) {
    LanDevice d;
    d.ip = QStringLiteral("10.0.0.5");
    d.openPorts = std::move(ports);
    d.presence = presence;
    d.portsPending = portsPending;
    return d;
}

TEST(ScanWording, WhatAnsweredAtADevice) {
    LanDevice self = device({80});
    self.isSelf = true;
    LanDevice server = device({}, DevicePresence::announced);
    server.server = DiscoveredServer{QStringLiteral("Mac"), QStringLiteral("linux"),
                                     QStringLiteral("10.0.0.5"), 52520};
    const struct {
        LanDevice device;
        const char* line;
    } cases[] = {
        {self, "This device, running Tarvik"},
        {device({80}), "Answered on port 80"},
        {device({80, 445, 52520}), "Answered on ports 80, 445, 52520"},
        {server, "Announced Tarvik over mDNS"},
        {device({}, DevicePresence::addressResolution),
         "Present on the network; ignored every checked port"},
        {device({}, DevicePresence::announced),
         "Announced itself over mDNS; answered no checked port"},
        {device({}), "Answered a connection attempt; no checked port was open"},
        // Mid-sweep, before every port was tried: nothing is said about ports not yet tried.
        {device({}, DevicePresence::answered, true),
         "Answered a connection attempt; checking its other ports"},
        {device({}, DevicePresence::addressResolution, true),
         "Present on the network; checking its ports"},
        {device({443}, DevicePresence::answered, true), "Answered on port 443"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(devicePortsLine(c.device), QString::fromUtf8(c.line)) << c.line;
    }
}

TEST(ScanWording, HardwareAddressWithItsMakerOrPrivate) {
    LanDevice known = device({});
    known.hardwareAddress = QStringLiteral("00:1a:2b:10:20:30");
    known.maker = QStringLiteral("Acme Networks");
    LanDevice unknown = device({});
    unknown.hardwareAddress = QStringLiteral("00:1a:2c:10:20:30");
    LanDevice randomised = device({});
    randomised.hardwareAddress = QStringLiteral("da:a1:19:00:00:01");
    EXPECT_EQ(hardwareLine(known), QStringLiteral("00:1a:2b:10:20:30 - Acme Networks"));
    EXPECT_EQ(hardwareLine(unknown), QStringLiteral("00:1a:2c:10:20:30"));
    EXPECT_EQ(hardwareLine(randomised), QStringLiteral("da:a1:19:00:00:01 - Private address"));
    EXPECT_EQ(hardwareLine(device({})), std::nullopt);
}

TEST(ScanWording, TheSummaryOfAFinishedScan) {
    const QString subnet = QStringLiteral("10.0.0.0/24");
    EXPECT_EQ(scanSummaryLine(12, subnet, 10440ms, QTime(16, 5)),
              QStringLiteral("12 devices on 10.0.0.0/24 \u00b7 10.4 s \u00b7 16:05"));
    EXPECT_EQ(scanSummaryLine(1, subnet, 4000ms, QTime(9, 0, 59)),
              QStringLiteral("1 device on 10.0.0.0/24 \u00b7 4.0 s \u00b7 09:00"));
}

TEST(ScanWording, SentencesSayWhatHoldsOnThisComputer) {
    const QString note = scanMethodNote(QStringLiteral("10.0.0.0/24"), {80, 443});
    EXPECT_TRUE(
        note.contains("Tarvik checked 10.0.0.0/24: it asks every address for its hardware address "
                      "(ARP), tries ports 80, 443 on those that answer"))
        << note.toStdString();
    EXPECT_TRUE(scanMethodNote(std::nullopt, {80})
                    .contains("Tarvik checks the local network: it "
                              "asks every address"));
    EXPECT_TRUE(note.contains("neighbour (ARP) table"));
    EXPECT_TRUE(note.contains("IEEE registry"));
    EXPECT_TRUE(note.contains("private address"));
    const QString all = note + scanFailureBody(ScanFailure::permissionDenied) +
                        scanFailureBody(ScanFailure::noLanAddress) + namesLimitedBody() +
                        localAccessBlockedBody() + makersUnavailableBody();
    for (const char* untrue :
         {"Android", "on a phone", "cannot tell you a device's manufacturer", "`"}) {
        EXPECT_FALSE(all.contains(QString::fromUtf8(untrue))) << untrue;
    }
}

}  // namespace
}  // namespace tarvik
