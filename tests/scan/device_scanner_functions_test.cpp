// The scanner's library functions, as tables.
#include "scan/device_scanner.h"

#include "net/errors.h"
#include "support/wait.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <cerrno>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

const std::optional<QString> none = std::nullopt;

TEST(Ipv4Literal, Table) {
    const struct {
        const char* text;
        bool valid;
        std::optional<QString> prefix;
    } cases[] = {
        {"192.168.1.37", true, QStringLiteral("192.168.1.")},
        {"192.168.001.7", true, QStringLiteral("192.168.1.")},
        {"010.0.0.1", true, QStringLiteral("10.0.0.")},
        {"255.255.255.255", true, QStringLiteral("255.255.255.")},
        {"192.168.1.256", false, none},
        {"192.168.1", false, none},
        {"192.168.1.1.1", false, none},
        {" 192.168.1.1", false, none},
        {"192.168.1.1\n", false, none},
        {"192.168.1.0001", false, none},
        {"192.168.-1.1", false, none},
        {"192.168.\u0661.1", false, none},  // an Arabic-Indic digit one
        {"router.lan", false, none},
        {"", false, none},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(isIpv4Literal(text), c.valid) << c.text;
        EXPECT_EQ(subnetPrefixOf(text), c.prefix) << c.text;
    }
}

TEST(EnumerateSubnetHosts, Table) {
    const struct {
        const char* ip;
        qsizetype count;
        const char* first;
        const char* last;
        const char* leftOut;  // nullptr: nothing of .1-.254 is left out
    } cases[] = {
        {"192.168.1.37", 253, "192.168.1.1", "192.168.1.254", "192.168.1.37"},
        {"192.168.1.1", 253, "192.168.1.2", "192.168.1.254", "192.168.1.1"},
        {"192.168.1.254", 253, "192.168.1.1", "192.168.1.253", "192.168.1.254"},
        {"10.0.0.0", 254, "10.0.0.1", "10.0.0.254", nullptr},
        {"10.0.0.255", 254, "10.0.0.1", "10.0.0.254", nullptr},
        {"10.000.07.5", 253, "10.0.7.1", "10.0.7.254", "10.0.7.5"},
        {"192.168.1.256", 0, nullptr, nullptr, nullptr},
        {"192.168.1", 0, nullptr, nullptr, nullptr},
        {"", 0, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const QStringList hosts = enumerateSubnetHosts(QString::fromLatin1(c.ip));
        ASSERT_EQ(hosts.size(), c.count) << c.ip;
        if (c.count == 0) {
            continue;
        }
        EXPECT_EQ(hosts.first(), QLatin1String(c.first)) << c.ip;
        EXPECT_EQ(hosts.last(), QLatin1String(c.last)) << c.ip;
        if (c.leftOut != nullptr) {
            EXPECT_FALSE(hosts.contains(QLatin1String(c.leftOut))) << c.ip;
        }
        EXPECT_TRUE(std::is_sorted(
            hosts.begin(), hosts.end(),
            [](const QString& a, const QString& b) { return compareIpv4(a, b) < 0; }))
            << c.ip;
        const QString prefix = *subnetPrefixOf(QString::fromLatin1(c.ip));
        EXPECT_FALSE(hosts.contains(prefix + "0") || hosts.contains(prefix + "255")) << c.ip;
    }
}

TEST(CompareIpv4, Table) {
    const struct {
        const char* a;
        const char* b;
        std::strong_ordering order;
    } cases[] = {
        {"10.0.0.9", "10.0.0.10", std::strong_ordering::less},
        {"10.0.0.10", "10.0.0.9", std::strong_ordering::greater},
        {"9.255.255.255", "10.0.0.0", std::strong_ordering::less},
        {"192.168.1.5", "192.168.001.005", std::strong_ordering::equal},
        {"192.168.1.5", "a-host", std::strong_ordering::less},
        {"zz", "1.2.3.4", std::strong_ordering::greater},
        {"alpha", "beta", std::strong_ordering::less},
        {"beta", "alpha", std::strong_ordering::greater},
        {"1.2.3.256", "1.2.3.4", std::strong_ordering::greater},  // not a quad: after one
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(compareIpv4(QLatin1String(c.a), QLatin1String(c.b)) == c.order)
            << c.a << " " << c.b;
    }
}

TEST(NormalizeHostname, Table) {
    const struct {
        std::optional<QString> host;
        const char* ip;
        std::optional<QString> name;
    } cases[] = {
        {QStringLiteral("nas.lan."), "192.168.1.20", QStringLiteral("nas.lan")},
        {QStringLiteral("  nas.lan . . "), "192.168.1.20", QStringLiteral("nas.lan")},
        {QStringLiteral("NAS.Lan"), "192.168.1.20", QStringLiteral("NAS.Lan")},
        {QStringLiteral("192.168.1.20"), "192.168.1.20", none},
        {QStringLiteral("192.168.1.20."), "192.168.1.20", none},
        {QStringLiteral("192.168.1.21"), "192.168.1.20", QStringLiteral("192.168.1.21")},
        {QStringLiteral(" . "), "192.168.1.20", none},
        {QString(), "192.168.1.20", none},
        {none, "192.168.1.20", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeHostname(c.host, QLatin1String(c.ip)), c.name)
            << c.host.value_or("(absent)").toStdString();
    }
}

TEST(ClassifyProbeError, Table) {
    const struct {
        const char* what;
        std::function<ProbeOutcome()> classify;
        ProbeOutcome outcome;
    } cases[] = {
        {"refused, in capitals",
         [] { return classifyProbeError(std::runtime_error("CONNECTION REFUSED by peer")); },
         ProbeOutcome::refused},
        {"errno 111 without the words",
         [] { return classifyProbeError(SocketError(ErrorKind::other, "connect failed", 111)); },
         ProbeOutcome::refused},
        {"the BSD refused code",
         [] { return classifyProbeError(SocketError(ErrorKind::other, "x", 61)); },
         ProbeOutcome::refused},
        {"a Windows refused code",
         [] { return classifyProbeError(SocketError(ErrorKind::other, "x", 1225)); },
         ProbeOutcome::refused},
        {"the other Windows refused code",
         [] { return classifyProbeError(SocketError(ErrorKind::other, "x", 10061)); },
         ProbeOutcome::refused},
        {"another errno without words",
         [] { return classifyProbeError(SocketError(ErrorKind::other, "x", 110)); },
         ProbeOutcome::unreachable},
        {"111 on an error that is not a socket error",
         [] { return classifyProbeError(std::runtime_error("failed 111")); },
         ProbeOutcome::unreachable},
        {"Linux refused from errno",
         [] {
             return classifyProbeError(SocketError::fromErrno("Connection failed", ECONNREFUSED));
         },
         ProbeOutcome::refused},
        {"a time-out", [] { return classifyProbeError(AsyncTimeoutError("connect", 500ms)); },
         ProbeOutcome::unreachable},
        {"operation not permitted beats connection refused",
         [] {
             return classifyProbeError(
                 std::runtime_error("Operation not permitted; earlier: connection refused"));
         },
         ProbeOutcome::permissionDenied},
        {"EPERM from errno",
         [] { return classifyProbeError(SocketError::fromErrno("Connection failed", EPERM)); },
         ProbeOutcome::permissionDenied},
        {"EACCES from errno",
         [] { return classifyProbeError(SocketError::fromErrno("Connection failed", EACCES)); },
         ProbeOutcome::permissionDenied},
        {"the words eacces",
         [] { return classifyProbeError(std::runtime_error("socket: EACCES")); },
         ProbeOutcome::permissionDenied},
        {"no route to host",
         [] {
             return classifyProbeError(SocketError::fromErrno("Connection failed", EHOSTUNREACH));
         },
         ProbeOutcome::unreachable},
        {"network unreachable",
         [] {
             return classifyProbeError(SocketError::fromErrno("Connection failed", ENETUNREACH));
         },
         ProbeOutcome::unreachable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.classify(), c.outcome) << c.what;
    }
}

DiscoveredServer server(const char* name, const char* host, quint16 port = 52520) {
    return DiscoveredServer{QString::fromUtf8(name), QStringLiteral("linux"),
                            QString::fromUtf8(host), port};
}

// One device of the merged list as a line, for comparing whole lists.
QString line(const LanDevice& d) {
    QStringList ports;
    for (const int p : d.openPorts) {
        ports << QString::number(p);
    }
    return d.toString() + (d.isSelf ? " self" : "") +
           (d.server ? " server:" + d.server->name : "") + " [" + ports.join(',') + "]" +
           (d.hardwareAddress ? " " + *d.hardwareAddress : "") +
           (d.maker ? " maker:" + *d.maker : "") +
           (d.presence == DevicePresence::addressResolution ? " arp-only" : "");
}

QStringList lines(const QList<LanDevice>& devices) {
    QStringList out;
    for (const LanDevice& d : devices) {
        out << line(d);
    }
    return out;
}

TEST(MergeDevices, Table) {
    const QString local = QStringLiteral("192.168.1.37");
    const struct {
        const char* what;
        QHash<QString, QString> mdns;
        QHash<QString, QList<int>> ports;
        QList<DiscoveredServer> servers;
        QStringList alive;
        QHash<QString, QString> reverse;
        std::optional<QString> localIp;
        std::optional<QString> selfName;
        NeighbourFindings neighbours;
        QStringList expected;
    } cases[] = {
        {"names by precedence: server, then mDNS, then reverse DNS",
         {{"192.168.1.5", "Printer"}, {"192.168.1.9", "Speaker"}},
         {{"192.168.1.9", {443, 80, 443}}},
         {server("Den PC", "192.168.1.5")},
         {"192.168.1.9", "192.168.1.5", "192.168.1.20", "192.168.1.21"},
         {{"192.168.1.5", "pc.lan"},
          {"192.168.1.9", "speaker.lan"},
          {"192.168.1.20", "nas.lan."},
          {"192.168.1.21", "192.168.1.21"}},
         none,
         none,
         {},
         {"LanDevice(192.168.1.5, Den PC, tarvik) server:Den PC []",
          "LanDevice(192.168.1.9, Speaker, mdns) [80,443]",
          "LanDevice(192.168.1.20, nas.lan, reverseDns) []",
          "LanDevice(192.168.1.21, Unidentified device, none) []"}},
        {"blank names fall through to the next source",
         {{"192.168.1.5", "   "}},
         {},
         {server("  ", "192.168.1.5")},
         {},
         {{"192.168.1.5", "pc.lan"}},
         none,
         none,
         {},
         {"LanDevice(192.168.1.5, pc.lan, reverseDns) server:   []"}},
        {"the self entry takes the device name even with a server on it",
         {},
         {},
         {server("Tarvik here", "192.168.1.37")},
         {},
         {},
         local,
         QStringLiteral("  My laptop "),
         {},
         {"LanDevice(192.168.1.37, My laptop, thisDevice) self server:Tarvik here []"}},
        {"the self entry with an empty device name takes the server's",
         {},
         {},
         {server("Tarvik here", "192.168.1.37")},
         {},
         {},
         local,
         QStringLiteral(""),
         {},
         {"LanDevice(192.168.1.37, Tarvik here, tarvik) self server:Tarvik here []"}},
        {"the self entry with nothing at all",
         {},
         {},
         {},
         {},
         {},
         local,
         none,
         {},
         {"LanDevice(192.168.1.37, Unidentified device, thisDevice) self []"}},
        {"two servers on one host: the first names it",
         {},
         {},
         {server("First", "192.168.1.8", 52520), server("Second", "192.168.1.8", 52521)},
         {},
         {},
         none,
         none,
         {},
         {"LanDevice(192.168.1.8, First, tarvik) server:First []"}},
        {"an mDNS-only device is listed without ports",
         {{"192.168.1.44", "Cast"}},
         {},
         {},
         {},
         {},
         none,
         none,
         {},
         {"LanDevice(192.168.1.44, Cast, mdns) []"}},
        {"ranking: self, servers, then by address; host names after quads",
         {},
         {{"192.168.1.10", {22}}, {"192.168.1.9", {80}}},
         {server("B", "192.168.1.200"), server("Named", "box.lan"), server("A", "192.168.1.100")},
         {"192.168.1.10", "192.168.1.9"},
         {},
         local,
         QStringLiteral("Me"),
         {},
         {"LanDevice(192.168.1.37, Me, thisDevice) self []",
          "LanDevice(192.168.1.100, A, tarvik) server:A []",
          "LanDevice(192.168.1.200, B, tarvik) server:B []",
          "LanDevice(box.lan, Named, tarvik) server:Named []",
          "LanDevice(192.168.1.9, Unidentified device, none) [80]",
          "LanDevice(192.168.1.10, Unidentified device, none) [22]"}},
        {"neighbour table: an ARP-only device and hardware addresses",
         {},
         {{"192.168.1.9", {80}}},
         {},
         {"192.168.1.9"},
         {},
         none,
         none,
         {{"192.168.1.30"},
          {{"192.168.1.30", "02:00:00:00:00:30"}, {"192.168.1.9", "00:1a:2b:00:00:09"}},
          {{"192.168.1.9", "Acme Networks"}}},
         {"LanDevice(192.168.1.9, Unidentified device, none) [80] 00:1a:2b:00:00:09 maker:Acme "
          "Networks",
          "LanDevice(192.168.1.30, Unidentified device, none) [] 02:00:00:00:00:30 arp-only"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines(mergeDevices(c.mdns, c.ports, c.servers, c.alive, c.reverse, c.localIp,
                                     c.selfName, c.neighbours)),
                  c.expected)
            << c.what;
    }
}

TEST(NeighbourEvidence, Table) {
    const struct {
        NeighbourState state;
        std::optional<std::chrono::milliseconds> confirmedAgo;
        bool answered;
        bool reachableAtStart = false;
    } cases[] = {
        {NeighbourState::reachable, std::nullopt, true},
        {NeighbourState::reachable, 60000ms, true},
        {NeighbourState::stale, 3000ms, true},  // confirmed 3 s ago, the sweep ran 10 s
        {NeighbourState::stale, 10000ms, true},
        {NeighbourState::stale, 10001ms, false},  // confirmed before the sweep began
        {NeighbourState::stale, std::nullopt, false},
        {NeighbourState::checking, 2000ms, true},
        {NeighbourState::unresolved, 0ms, false},
        {NeighbourState::other, 0ms, false},
        // REACHABLE when the sweep began, aged into STALE or DELAY by its end.
        {NeighbourState::stale, 25000ms, true, true},
        {NeighbourState::checking, 25000ms, true, true},
        // ... but given up on since: the device left during the sweep.
        {NeighbourState::unresolved, 25000ms, false, true},
    };
    for (const auto& c : cases) {
        const NeighbourEntry entry{"192.168.1.30", "02:00:00:00:00:30", c.state, c.confirmedAgo};
        EXPECT_EQ(answeredDuringSweep(entry, 10000ms, c.reachableAtStart), c.answered)
            << int(c.state) << " " << (c.confirmedAgo ? c.confirmedAgo->count() : -1) << " "
            << c.reachableAtStart;
    }
}

TEST(HardwareAddress, Format) {
    const unsigned char mac[] = {0x02, 0xab, 0x00, 0x0c, 0xff, 0x1};
    const unsigned char zero[] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(formatHardwareAddress(mac, 6), QStringLiteral("02:ab:00:0c:ff:01"));
    EXPECT_EQ(formatHardwareAddress(zero, 6), std::nullopt);
    EXPECT_EQ(formatHardwareAddress(mac, 0), std::nullopt);
}

TEST(LanDeviceText, Form) {
    LanDevice named{"10.0.0.2", QStringLiteral("NAS"), DeviceNameSource::reverseDns};
    EXPECT_EQ(named.toString(), QStringLiteral("LanDevice(10.0.0.2, NAS, reverseDns)"));
    LanDevice unnamed{"10.0.0.3", std::nullopt, DeviceNameSource::none};
    EXPECT_EQ(unnamed.toString(), QStringLiteral("LanDevice(10.0.0.3, Unidentified device, none)"));
}

// A real probe on loopback: a listening port is open, a closed one is refused, a bad port or
// host text is unreachable without any traffic.
TEST(TcpConnectProbe, LoopbackOutcomes) {
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    const struct {
        QString host;
        int port;
        ProbeOutcome outcome;
    } cases[] = {
        {"127.0.0.1", listening.serverPort(), ProbeOutcome::open},
        {"127.0.0.1", closedPort, ProbeOutcome::refused},
        {"127.0.0.1", 0, ProbeOutcome::unreachable},
        {"localhost", listening.serverPort(), ProbeOutcome::unreachable},
    };
    for (const auto& c : cases) {
        std::optional<ProbeOutcome> outcome;
        ASSERT_TRUE(testing::finish([](auto& out, auto host, int port) -> QCoro::Task<> {
            out = co_await tcpConnectProbe(host, port, 500ms);
        }(outcome, c.host, c.port)));
        EXPECT_EQ(outcome, c.outcome) << c.host.toStdString() << ":" << c.port;
    }
}

TEST(ReverseDnsLookup, NotAnAddressIsAbsentWithoutAsking) {
    std::optional<QString> name = QStringLiteral("unset");
    ASSERT_TRUE(testing::finish([](auto& out) -> QCoro::Task<> {
        out = co_await reverseDnsLookup(QStringLiteral("printer.lan"));
    }(name)));
    EXPECT_EQ(name, std::nullopt);
}

}  // namespace
}  // namespace tarvik
