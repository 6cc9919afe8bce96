// The scanner and `tarvik-cli scan` on a real /24 made of two network namespaces
// (in_scan_namespaces.sh, layout "test"): real probes, the real neighbour table and reverse DNS
// from the namespace's own hosts file. Refuses to run anywhere else.
#include "probe/probe_copy.h"
#include "scan/device_scanner.h"
#include "support/cli_process.h"
#include "support/wait.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

const QString kLocal = QStringLiteral("10.213.77.37");
// What the namespace's hosts file calls 10.213.77.11: longer than a table's name column.
const QString kLongName =
    QStringLiteral("a-long-name-for-the-eleventh-device-on-this-network-of-namespaces.scan.test");

// Only inside the namespace the script made with `layout`: there the one LAN address is kLocal.
bool insideTheTestNamespace(const char* layout) {
    const char* made = std::getenv("TVK_SCAN_LAYOUT");
    return made != nullptr && QByteArray(made) == layout &&
           QNetworkInterface::allAddresses().contains(QHostAddress(kLocal));
}

class ScanInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!insideTheTestNamespace("test")) {
            GTEST_FAIL() << "run through tests/scan/in_scan_namespaces.sh with layout test";
        }
    }
};

class InterruptedScanInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!insideTheTestNamespace("dropping")) {
            GTEST_FAIL() << "run through tests/scan/in_scan_namespaces.sh with layout dropping";
        }
    }
};

class Ipv6InNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!insideTheTestNamespace("ipv6")) {
            GTEST_FAIL() << "run through tests/scan/in_scan_namespaces.sh with layout ipv6";
        }
    }
};

class TwoSubnetsInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!insideTheTestNamespace("twolans")) {
            GTEST_FAIL() << "run through tests/scan/in_scan_namespaces.sh with layout twolans";
        }
    }
};

int ipRule(const QString& verb) {
    return QProcess::execute("ip",
                             {"rule", verb, "to", "10.213.77.0/24", "prohibit", "priority", "100"});
}

// While it lives, this namespace's policy refuses every connection to the /24 before a packet
// leaves: connect fails at once with EACCES. (An nft drop in the output hook would not do: a
// non-blocking connect sees only a time-out until the kernel gives up much later.)
struct Firewall {
    Firewall() { ok = ipRule("add") == 0; }
    ~Firewall() { ipRule("del"); }
    bool ok = false;
};

struct Finished {
    QList<ScanProgress> snapshots;
    bool finished = false;
};

Finished scanHere() {
    Finished result;
    DeviceScanner scanner(
        kLocal, [] { return QHash<QString, QString>(); }, [] { return QList<DiscoveredServer>(); },
        QStringLiteral("Scanner"));
    QObject::connect(&scanner, &DeviceScanner::progress,
                     [&](const ScanProgress& p) { result.snapshots << p; });
    QObject::connect(&scanner, &DeviceScanner::finished, [&] { result.finished = true; });
    scanner.scan();
    // Generous: the sweep itself is bounded by 1265 probes at 64 a time and 500 ms each.
    testing::waitUntil([&] { return result.finished; }, 60s);
    return result;
}

QString describe(const LanDevice& d) {
    QStringList ports;
    for (const int port : d.openPorts) {
        ports << QString::number(port);
    }
    return d.toString() + " [" + ports.join(',') + "]";
}

TEST_F(ScanInNamespace, FindsExactlyTheLiveAddressesWithTheirPorts) {
    const Finished run = scanHere();
    ASSERT_TRUE(run.finished);
    const ScanProgress& done = run.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    // Every other address resolved once (this namespace's own .38 left out), and the five ports
    // tried only on the six that answered ARP.
    EXPECT_EQ(done.total, 252 + 6 * 5);
    EXPECT_EQ(done.probed, done.total);
    EXPECT_FALSE(done.partiallyBlocked);
    QStringList found;
    for (const LanDevice& d : done.devices) {
        found << describe(d);
    }
    EXPECT_EQ(found, (QStringList{
                         "LanDevice(10.213.77.37, Scanner, thisDevice) []",
                         "LanDevice(10.213.77.10, printer.scan.test, reverseDns) [22,80]",
                         "LanDevice(10.213.77.11, " + kLongName + ", reverseDns) [443]",
                         "LanDevice(10.213.77.12, Unidentified device, none) [445,52520]",
                         "LanDevice(10.213.77.20, Unidentified device, none) []",
                         "LanDevice(10.213.77.30, Unidentified device, none) []",
                         "LanDevice(10.213.77.31, Unidentified device, none) []",
                     }));
    // .38 is this namespace's second address: this device, so not listed apart (the exact list
    // above has no .38). Both .30 and .31 answered address resolution alone: present, but no
    // port ever answered.
    for (const LanDevice& d : done.devices) {
        const bool arpOnly = d.ip.endsWith(".30") || d.ip.endsWith(".31");
        EXPECT_EQ(d.presence == DevicePresence::addressResolution, arpOnly) << d.ip.toStdString();
    }
    for (const LanDevice& d : done.devices) {
        // Every other device answered ARP on the veth; this device has no entry of its own.
        EXPECT_EQ(d.hardwareAddress.has_value(), !d.isSelf) << d.ip.toStdString();
    }
}

TEST_F(ScanInNamespace, AFirewallThatDeniesEveryProbeFailsTheScan) {
    Firewall firewall;
    ASSERT_TRUE(firewall.ok);
    const Finished run = scanHere();
    ASSERT_TRUE(run.finished);
    const ScanProgress& last = run.snapshots.last();
    EXPECT_EQ(last.phase, ScanPhase::failed);
    EXPECT_EQ(last.failure, ScanFailure::permissionDenied);
    EXPECT_TRUE(last.devices.isEmpty());
}

QProcess* runCli(QProcess& process, const QStringList& arguments) {
    testing::startCli(process, arguments);
    EXPECT_TRUE(process.waitForFinished(90000));
    return &process;
}

TEST_F(ScanInNamespace, CliListsTheDevicesAsJson) {
    QProcess process;
    runCli(process, {"scan", "--json"});
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const auto out = nlohmann::json::parse(process.readAllStandardOutput().toStdString());
    EXPECT_EQ(out["subnet"], "10.213.77.0/24");
    std::map<std::string, nlohmann::json> byIp;
    for (const auto& device : out["devices"]) {
        byIp[device["ip"]] = device;
    }
    std::vector<std::string> ips;
    for (const auto& [ip, device] : byIp) {
        ips.push_back(ip);
    }
    EXPECT_EQ(ips, (std::vector<std::string>{"10.213.77.10", "10.213.77.11", "10.213.77.12",
                                             "10.213.77.20", "10.213.77.30", "10.213.77.31",
                                             "10.213.77.37"}));
    EXPECT_EQ(byIp["10.213.77.10"]["open_ports"], nlohmann::json({22, 80}));
    EXPECT_EQ(byIp["10.213.77.10"]["name"], "printer.scan.test");
    EXPECT_EQ(byIp["10.213.77.10"]["name_source"], "reverseDns");
    EXPECT_EQ(byIp["10.213.77.11"]["name"], kLongName.toStdString());  // whole, unlike the table
    EXPECT_TRUE(byIp["10.213.77.30"]["hardware_address"].is_string());
    EXPECT_EQ(byIp["10.213.77.30"]["open_ports"], nlohmann::json::array());
    EXPECT_TRUE(byIp["10.213.77.31"]["hardware_address"].is_string());
    EXPECT_EQ(byIp["10.213.77.37"]["this_device"], true);
    EXPECT_TRUE(byIp["10.213.77.37"]["hardware_address"].is_null());
    // The veth pair's addresses are locally administered: no maker, ever.
    for (const auto& [ip, device] : byIp) {
        ASSERT_TRUE(device.contains("maker")) << ip;
        EXPECT_TRUE(device["maker"].is_null()) << ip;
    }
}

// As root the scan sends the ARP requests itself and reads the replies (the kernel keeps them
// out of its table); without CAP_NET_RAW it falls back to datagrams that make the kernel ask.
// Either way the same devices are found, the ARP-only ones with their hardware addresses.
TEST_F(ScanInNamespace, RawArpWithTheCapabilityDatagramsWithoutFindTheSameDevices) {
    const QString cli = QStringLiteral(TARVIK_CLI_PATH);
    struct Case {
        const char* name;
        QString program;
        QStringList prefix;
        QString method;
    };
    const Case cases[] = {
        {"as root", cli, {}, "ResolutionNudge: ARP requests on lan0"},
        {"without CAP_NET_RAW",
         "capsh",
         {"--drop=cap_net_raw", "--", "-c", "exec \"$0\" \"$@\"", cli},
         "ResolutionNudge: no ARP socket: Operation not permitted - datagrams"},
    };
    QProcessEnvironment debug;
    debug.insert("QT_LOGGING_RULES", "tarvik.scan.debug=true");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess::execute("ip", {"neigh", "flush", "all"});
        QProcess process;
        testing::startCli(process, c.prefix + QStringList{"scan", "--json"}, c.program, debug);
        ASSERT_TRUE(process.waitForFinished(90000));
        const QString error = QString::fromUtf8(process.readAllStandardError());
        ASSERT_EQ(process.exitCode(), 0) << error.toStdString();
        EXPECT_TRUE(error.contains(c.method)) << error.toStdString();
        const auto out = nlohmann::json::parse(process.readAllStandardOutput().toStdString());
        std::vector<std::string> ips;
        for (const auto& device : out["devices"]) {
            ips.push_back(device["ip"]);
            EXPECT_EQ(device["hardware_address"].is_string(), device["this_device"] != true)
                << device["ip"];
        }
        std::sort(ips.begin(), ips.end());
        EXPECT_EQ(ips, (std::vector<std::string>{"10.213.77.10", "10.213.77.11", "10.213.77.12",
                                                 "10.213.77.20", "10.213.77.30", "10.213.77.31",
                                                 "10.213.77.37"}));
    }
}

// In 80 columns when the output is no terminal: a device per line, its hardware address on
// the next one, under its name.
TEST_F(ScanInNamespace, CliPrintsATableInWordsWithASummary) {
    QProcess process;
    runCli(process, {"scan"});
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The header, 7 devices, a hardware line for each but this device, the summary.
    ASSERT_EQ(lines.size(), 1 + 7 + 6 + 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QRegularExpression("^ADDRESS +NAME +NAME FROM +OPEN PORTS$")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QRegularExpression("^10\\.213\\.77\\.37 +\\S.* this device +-$")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(
        QRegularExpression("^10\\.213\\.77\\.10 +printer\\.scan\\.test +reverse DNS +22, 80$")))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(
        QRegularExpression("^ {14}([0-9a-f]{2}:){5}[0-9a-f]{2} - Private address$")))
        << lines[3].toStdString();
    EXPECT_TRUE(lines[4].contains(
        QRegularExpression("^10\\.213\\.77\\.11 +a-long-name-for-\\S+\u2026 +reverse DNS +443$")))
        << lines[4].toStdString();
    for (const QString& line : lines) {
        EXPECT_LE(line.size(), 80) << line.toStdString();
        EXPECT_FALSE(line.contains("thisDevice") || line.contains("reverseDns") ||
                     line.contains(u'\t'))
            << line.toStdString();
    }
    EXPECT_TRUE(lines.last().contains(QRegularExpression(
        "^7 devices on 10\\.213\\.77\\.0/24 \u00b7 \\d+\\.\\d s \u00b7 \\d\\d:\\d\\d$")))
        << lines.last().toStdString();
}

// A scan is a finite command: a signal ends it with what was found so far, hardware addresses
// included, and 128 + the signal.
TEST_F(InterruptedScanInNamespace, ASignalPrintsWhatWasFoundSoFarAndExitsWith128PlusIt) {
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        QProcess::execute("ip", {"neigh", "flush", "all"});
        QProcess process;
        testing::startCli(process, {"scan"});
        ASSERT_TRUE(process.waitForStarted());
        // Past the first addresses (.10 and .11 listen there), far from the end of the probes
        // that wait out their time-out.
        QThread::msleep(4000);
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(15000));
        EXPECT_EQ(process.exitCode(), status);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith("ADDRESS")) << out.toStdString();
        EXPECT_TRUE(out.contains("10.213.77.37")) << out.toStdString();
        EXPECT_TRUE(out.contains(QRegularExpression(
            "\n10\\.213\\.77\\.11 .* 443\n +([0-9a-f]{2}:){5}[0-9a-f]{2} - Private address\n")))
            << out.toStdString();
        EXPECT_TRUE(out.contains(
            QRegularExpression("\nInterrupted: \\d+ devices? on 10\\.213\\.77\\.0/24 \u00b7 ")))
            << out.toStdString();
    }
}

TEST_F(ScanInNamespace, CliSaysWhyWhenEveryProbeIsDenied) {
    Firewall firewall;
    ASSERT_TRUE(firewall.ok);
    QProcess process;
    runCli(process, {"scan"});
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(error.contains("Local network access was blocked")) << error.toStdString();
    // The explanation is wrapped at spaces to 80 columns, never inside a word.
    const QStringList lines = error.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_GT(lines.size(), 2) << error.toStdString();
    for (const QString& line : lines) {
        EXPECT_LE(line.size(), 80) << line.toStdString();
        EXPECT_FALSE(line.startsWith(u' ') || line.endsWith(u' ')) << line.toStdString();
    }
    EXPECT_TRUE(QString(error).replace(u'\n', u' ').contains(localAccessBlockedBody()))
        << error.toStdString();
}

struct CliScan {
    int status = -1;
    QString out, error;
    nlohmann::json json;
};

CliScan scanWithCli(const QStringList& arguments) {
    QProcess process;
    runCli(process, QStringList{"scan"} + arguments);
    CliScan scan{process.exitCode(),
                 QString::fromUtf8(process.readAllStandardOutput()),
                 QString::fromUtf8(process.readAllStandardError()),
                 {}};
    if (scan.status == 0 && arguments.contains("--json")) {
        scan.json = nlohmann::json::parse(scan.out.toStdString());
    }
    return scan;
}

// "ip [ports]" of each device in the JSON list, and whether it was counted.
std::vector<std::string> devicesOf(const nlohmann::json& out) {
    std::vector<std::string> devices;
    for (const auto& device : out["devices"]) {
        std::string line = device["ip"].get<std::string>() + " " + device["open_ports"].dump();
        if (!device["on_scanned_subnet"].get<bool>()) {
            line += " elsewhere";
        }
        devices.push_back(line);
    }
    return devices;
}

// Whether this namespace lets every group open ICMP datagram sockets (it is per namespace).
void allowEchoSockets(bool allowed) {
    QProcess::execute("sysctl", {"-qw", allowed ? "net.ipv4.ping_group_range=0 2147483647"
                                                : "net.ipv4.ping_group_range=1 0"});
}

// The device of `hardware` among the JSON devices, or null.
nlohmann::json deviceWith(const nlohmann::json& out, const std::string& hardware) {
    for (const auto& device : out["devices"]) {
        if (device["hardware_address"] == hardware) {
            return device;
        }
    }
    return nullptr;
}

// The hardware and link-local addresses of the IPv6-only device, as its namespace has them.
std::pair<std::string, std::string> ipv6OnlyDevice() {
    QProcess ip;
    ip.start("ip", {"netns", "exec", QString::fromLatin1(std::getenv("TVK_SCAN_V6_NS")), "ip", "-j",
                    "addr", "show", "v6dev"});
    ip.waitForFinished();
    const auto link = nlohmann::json::parse(ip.readAllStandardOutput().toStdString()).at(0);
    for (const auto& address : link["addr_info"]) {
        if (address["family"] == "inet6") {
            return {link["address"], address["local"]};
        }
    }
    return {link["address"], ""};
}

TEST_F(Ipv6InNamespace, ADeviceOnIpv6AloneIsListedWithItsLinkLocalAddress) {
    const auto [hardware, linkLocal] = ipv6OnlyDevice();
    ASSERT_FALSE(linkLocal.empty());
    const struct {
        const char* how;
        bool echo;             // ICMP datagram sockets allowed here
        bool tableBeforehand;  // the neighbour table already knows the device
        bool found;
    } cases[] = {
        {"by the echo to all nodes", true, false, true},
        {"without the echo, from the table as it stands", false, true, true},
        {"without the echo and an empty table: not seen", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        allowEchoSockets(c.echo);
        // Every side forgets the other: a node that still knows this machine answers without
        // asking for its hardware address, and so never enters this machine's table.
        QProcess::execute("ip", {"-6", "neigh", "flush", "all"});
        for (const char* other : {"TVK_SCAN_V6_NS", "TVK_SCAN_HOSTS_NS"}) {
            QProcess::execute("ip", {"netns", "exec", QString::fromLatin1(std::getenv(other)), "ip",
                                     "-6", "neigh", "flush", "all"});
        }
        if (c.tableBeforehand) {
            // Two rounds, so that every node's answer (and its neighbour solicitation) is in.
            QProcess::execute("ping",
                              {"-6", "-q", "-c", "2", "-i", "0.3", "-I", "lan0", "ff02::1"});
        }
        const CliScan scan = scanWithCli({"--json"});
        ASSERT_EQ(scan.status, 0) << scan.error.toStdString();
        const nlohmann::json device = deviceWith(scan.json, hardware);
        ASSERT_EQ(!device.is_null(), c.found) << scan.out.toStdString();
        if (device.is_null()) {
            continue;
        }
        EXPECT_EQ(device["ip"], linkLocal);
        EXPECT_EQ(device["open_ports"], nlohmann::json::array());
        EXPECT_EQ(device["on_scanned_subnet"], true);
        // The devices' own namespace answered on IPv6 too, with the hardware address of its
        // IPv4 devices: merged into the first of them, not listed apart.
        std::string ipv4Hardware;
        for (const auto& other : scan.json["devices"]) {
            if (other["ip"] == "10.213.77.10") {
                ipv4Hardware = other["hardware_address"];
                ASSERT_EQ(other["ipv6_addresses"].size(), 1u) << other.dump();
                EXPECT_EQ(other["ipv6_addresses"][0].get<std::string>().rfind("fe80:", 0), 0u);
            }
        }
        EXPECT_EQ(scan.json["devices"].size(), 3u) << scan.out.toStdString();
        EXPECT_NE(ipv4Hardware, hardware);
    }
    allowEchoSockets(false);
}

// An IPv6 address is wider than the address column: it has a line of its own, whole, and the
// table still fits 80 columns.
TEST_F(Ipv6InNamespace, TheTableWrapsALinkLocalAddressWithin80Columns) {
    const auto [hardware, linkLocal] = ipv6OnlyDevice();
    ASSERT_FALSE(linkLocal.empty());
    allowEchoSockets(true);
    const CliScan scan = scanWithCli({});
    allowEchoSockets(false);
    ASSERT_EQ(scan.status, 0) << scan.error.toStdString();
    const QStringList lines = scan.out.split(u'\n', Qt::SkipEmptyParts);
    const qsizetype at = lines.indexOf(QString::fromStdString(linkLocal));
    ASSERT_GE(at, 0) << scan.out.toStdString();
    ASSERT_LT(at + 2, lines.size());
    EXPECT_TRUE(lines[at + 1].contains(QRegularExpression("^ {17}Unidentified device +- +-$")))
        << lines[at + 1].toStdString();
    EXPECT_TRUE(lines[at + 2].startsWith(QString(17, u' ') + QString::fromStdString(hardware)))
        << lines[at + 2].toStdString();
    for (const QString& line : lines) {
        EXPECT_LE(line.size(), 80) << line.toStdString();
    }
}

TEST_F(TwoSubnetsInNamespace, TheDefaultIsTheFirstLanAndOnlyItsDevicesAreListed) {
    const CliScan scan = scanWithCli({"--json"});
    ASSERT_EQ(scan.status, 0) << scan.error.toStdString();
    EXPECT_EQ(scan.json["subnet"], "10.213.77.0/24");
    // This machine's address on the other LAN is this device: neither probed nor listed.
    EXPECT_EQ(devicesOf(scan.json),
              (std::vector<std::string>{"10.213.77.37 []", "10.213.77.10 [22]"}));
}

TEST_F(TwoSubnetsInNamespace, SubnetChoosesTheOtherLanAtItsOwnSize) {
    const CliScan json = scanWithCli({"--subnet", "10.213.78.0/23", "--json"});
    ASSERT_EQ(json.status, 0) << json.error.toStdString();
    EXPECT_EQ(json.json["subnet"], "10.213.78.0/23");
    EXPECT_EQ(
        devicesOf(json.json),
        (std::vector<std::string>{"10.213.78.37 []", "10.213.78.10 [80]", "10.213.79.20 []"}));

    // Host bits are ignored; the summary counts the devices of that subnet.
    const CliScan table = scanWithCli({"--subnet", "10.213.79.1/23"});
    ASSERT_EQ(table.status, 0) << table.error.toStdString();
    const QStringList lines = table.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QRegularExpression(
        "^3 devices on 10\\.213\\.78\\.0/23 \u00b7 \\d+\\.\\d s \u00b7 \\d\\d:\\d\\d$")))
        << table.out.toStdString();
}

TEST_F(TwoSubnetsInNamespace, ASubnetTooLargeOrNotThisMachinesIsRefusedWithTheReason) {
    const struct {
        const char* subnet;
        int status;
        const char* reason;
    } cases[] = {
        {"10.213.0.0/16", 2, "10.213.0.0/16 is larger than a /22"},
        {"10.213.78.0", 2, "is not a subnet such as 192.168.1.0/24"},
        {"10.213.78.36/31", 2, "10.213.78.36/31 is smaller than a /30"},
        {"10.213.90.0/24", 1,
         "This machine has no address on 10.213.90.0/24; its local networks: 10.213.77.0/24 on "
         "lan0, 10.213.78.0/23 on lan1."},
        {"10.213.76.0/22", 1, "10.213.76.0/22 is wider than the network of lan0 (10.213.77.0/24)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subnet);
        const CliScan scan = scanWithCli({"--subnet", c.subnet});
        EXPECT_EQ(scan.status, c.status);
        EXPECT_TRUE(scan.out.isEmpty()) << scan.out.toStdString();
        EXPECT_TRUE(QString(scan.error).replace(u'\n', u' ').contains(c.reason))
            << scan.error.toStdString();
    }
}

}  // namespace
}  // namespace tarvik
