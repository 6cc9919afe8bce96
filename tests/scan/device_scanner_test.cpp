// The scanner with scripted probes, lookups, neighbour table and clock: no network.
#include "scan/device_scanner.h"

#include "net/errors.h"
#include "scan/scan_copy.h"
#include "scan/scan_sources.h"
#include "support/wait.h"

#include <QCoroTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <memory>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const QString kLocal = QStringLiteral("192.168.1.37");

// Plays the world outside the scanner. Every probe and lookup ends on a later turn of the event
// loop, in the order it began; the clock moves only when the scanner sleeps.
struct Script {
    std::function<ProbeOutcome(const QString&, int)> outcome = [](const QString&, int) {
        return ProbeOutcome::unreachable;
    };
    std::function<std::optional<QString>(const QString&)> name = [](const QString&) {
        return std::optional<QString>();
    };
    std::function<void(int)> onProbe = [](int) {};  // with the 1-based number of the call
    std::function<void(int)> onLookup = [](int) {};
    QList<NeighbourEntry> neighbours;
    // The table when the sweep begins, if it differs from the one after it.
    std::optional<QList<NeighbourEntry>> neighboursAtStart;
    int neighbourReads = 0;
    // The registry's text (ieee-data's CSV form); empty: the registry is not installed.
    QString makersCsv;
    int makerReads = 0;

    QList<QPair<QString, int>> probes;
    QList<milliseconds> timeouts;
    QStringList lookups;
    int inFlight = 0;
    int maxInFlight = 0;
    int lookupsInFlight = 0;
    int maxLookupsInFlight = 0;
    milliseconds now{0};
    // Below 1: the clock's sleeps wake early, as coarse timers may.
    double sleepFactor = 1.0;

    // Resolution first, when `resolving` is set: who answers ARP, how long after its datagram,
    // with which hardware address; the table then holds an unresolved entry for each other
    // address for 3 s after its datagram. `datagram` says what a send shows.
    bool resolving = false;
    struct Arp {
        QString hardwareAddress;
        milliseconds delay{1};
    };
    QHash<QString, Arp> arp;
    std::function<NudgeOutcome(const QString&)> datagram = [](const QString&) {
        return NudgeOutcome::sent;
    };
    std::optional<int> tableLimit;
    QStringList ownAddresses;  // this machine's, besides kLocal
    // The IPv6 neighbours after the sweep; none: IPv6 is not looked at.
    std::optional<QList<NeighbourEntry>> ipv6;
    QStringList greeted;  // the LAN addresses whose link was asked over IPv6
    QStringList nudged;
    QHash<QString, milliseconds> nudgedAt;
    QList<milliseconds> probedAt;

    QList<NeighbourEntry> tableNow() const {
        QList<NeighbourEntry> entries = neighbours;
        for (auto it = nudgedAt.cbegin(); it != nudgedAt.cend(); ++it) {
            const auto answer = arp.constFind(it.key());
            if (answer != arp.cend() && now >= it.value() + answer->delay) {
                entries.append({it.key(), answer->hardwareAddress, NeighbourState::reachable,
                                now - (it.value() + answer->delay)});
            } else if (now - it.value() < 3000ms) {
                entries.append({it.key(), std::nullopt, NeighbourState::unresolved, 0ms});
            }
        }
        return entries;
    }

    ScanOperations operations() {
        return ScanOperations{
            [this](QString host, int port, milliseconds timeout) -> QCoro::Task<ProbeOutcome> {
                probes.append({host, port});
                probedAt.append(now);
                timeouts.append(timeout);
                maxInFlight = std::max(maxInFlight, ++inFlight);
                onProbe(static_cast<int>(probes.size()));
                co_await QCoro::sleepFor(0ms);
                --inFlight;
                co_return outcome(host, port);
            },
            [this](QString ip) -> QCoro::Task<std::optional<QString>> {
                lookups.append(ip);
                maxLookupsInFlight = std::max(maxLookupsInFlight, ++lookupsInFlight);
                onLookup(static_cast<int>(lookups.size()));
                co_await QCoro::sleepFor(0ms);
                --lookupsInFlight;
                co_return name(ip);
            },
            [this] {
                ++neighbourReads;
                if (resolving) {
                    return tableNow();
                }
                return neighbourReads == 1 && neighboursAtStart ? *neighboursAtStart : neighbours;
            },
            ProbeClock{[this] { return now; },
                       [this](milliseconds delay) -> QCoro::Task<> {
                           now += std::max(1ms, milliseconds(static_cast<qint64>(
                                                    double(delay.count()) * sleepFactor)));
                           co_await QCoro::sleepFor(0ms);
                       }},
            [this] {
                ++makerReads;
                HardwareMakers makers;
                makers.addCsv(makersCsv);
                return makers;
            },
            resolving ? std::function<NudgeOutcome(QString)>([this](const QString& ip) {
                nudged.append(ip);
                const NudgeOutcome outcome = datagram(ip);
                if (outcome == NudgeOutcome::sent) {
                    nudgedAt.insert(ip, now);
                }
                return outcome;
            })
                      : nullptr,
            [this] { return tableLimit; },
            [this] { return ownAddresses; },
            ipv6 ? std::function<void(QString)>([this](const QString& ip) { greeted << ip; })
                 : nullptr,
            ipv6 ? std::function<QList<NeighbourEntry>()>([this] { return *ipv6; }) : nullptr,
        };
    }
};

// What the scanner emitted.
struct Events {
    QList<ScanProgress> snapshots;
    QList<milliseconds> times;  // the script's clock at each snapshot
    QStringList errors;
    bool finished = false;

    void attach(DeviceScanner& scanner, const Script* script = nullptr) {
        QObject::connect(&scanner, &DeviceScanner::progress, [this, script](const ScanProgress& p) {
            EXPECT_FALSE(finished) << "a snapshot after the end";
            snapshots.append(p);
            times.append(script ? script->now : 0ms);
        });
        QObject::connect(&scanner, &DeviceScanner::failed,
                         [this](const QString& e) { errors.append(e); });
        QObject::connect(&scanner, &DeviceScanner::finished, [this] { finished = true; });
    }
    QList<ScanPhase> phases() const {
        QList<ScanPhase> out;
        for (const ScanProgress& p : snapshots) {
            if (out.isEmpty() || out.last() != p.phase) {
                out.append(p.phase);
            }
        }
        return out;
    }
    // The script's clock at the first snapshot of `phase`.
    std::optional<milliseconds> firstTime(ScanPhase phase) const {
        for (qsizetype i = 0; i < snapshots.size(); ++i) {
            if (snapshots.at(i).phase == phase) {
                return times.at(i);
            }
        }
        return std::nullopt;
    }
    const ScanProgress* find(ScanPhase phase) const {
        for (const ScanProgress& p : snapshots) {
            if (p.phase == phase) {
                return &p;
            }
        }
        return nullptr;
    }
};

struct Outside {
    QList<DiscoveredServer> servers;
    QHash<QString, QString> names;
};

// Runs one scan to its end on the test thread.
void runScan(Script& script, Events& events, std::optional<QString> localIp = kLocal,
             Outside outside = {}, ScanSettings settings = {},
             std::optional<QString> selfName = std::nullopt,
             std::optional<ScanSubnet> subnet = std::nullopt) {
    DeviceScanner scanner(
        std::move(localIp), [outside] { return outside.names; },
        [outside] { return outside.servers; }, std::move(selfName), std::move(settings),
        script.operations(), std::move(subnet));
    events.attach(scanner, &script);
    scanner.scan();
    ASSERT_TRUE(testing::waitUntil([&] { return events.finished; }, 20s));
}

const LanDevice* deviceAt(const ScanProgress& p, const QString& ip) {
    for (const LanDevice& d : p.devices) {
        if (d.ip == ip) {
            return &d;
        }
    }
    return nullptr;
}

QStringList ipsOf(const ScanProgress& p) {
    QStringList out;
    for (const LanDevice& d : p.devices) {
        out << d.ip;
    }
    return out;
}

TEST(DeviceScanner, ASubnetOtherThanA24IsSweptWholeAndOnlyItsDevicesAreCounted) {
    Script script;
    script.resolving = true;
    script.arp.insert(QStringLiteral("192.168.0.9"), {QStringLiteral("00:1a:2b:00:00:09")});
    script.arp.insert(QStringLiteral("192.168.1.200"), {QStringLiteral("00:1a:2b:00:00:c8")});
    script.outcome = [](const QString& host, int port) {
        return host == "192.168.0.9" && port == 80 ? ProbeOutcome::open : ProbeOutcome::refused;
    };
    Outside outside;
    // Discovery knows a server here and one on another network; mDNS names a third elsewhere.
    outside.servers = {{QStringLiteral("Far box"), {}, QStringLiteral("10.9.9.9"), 52520},
                       {QStringLiteral("Near box"), {}, QStringLiteral("192.168.0.9"), 52520}};
    outside.names.insert(QStringLiteral("172.16.0.4"), QStringLiteral("Laptop"));
    Events events;
    runScan(script, events, kLocal, outside, {}, QStringLiteral("Me"),
            ScanSubnet::fromCidr(QStringLiteral("192.168.0.0/23")));

    // Every address of the /23 but this device's, in order, across the /24 boundary.
    ASSERT_EQ(script.nudged.size(), 509);
    EXPECT_EQ(script.nudged.first(), "192.168.0.1");
    EXPECT_TRUE(script.nudged.contains("192.168.0.255"));
    EXPECT_TRUE(script.nudged.contains("192.168.1.0"));
    EXPECT_FALSE(script.nudged.contains(kLocal));
    EXPECT_EQ(script.nudged.last(), "192.168.1.254");
    const ScanProgress& done = events.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    EXPECT_EQ(done.scannedSubnet, "192.168.0.0/23");
    EXPECT_EQ(done.total, 509 + 2 * 5);
    EXPECT_EQ(done.probed, done.total);
    // The subnet's devices first, ranked as always; then the ones known elsewhere, apart.
    EXPECT_EQ(ipsOf(done),
              (QStringList{kLocal, "192.168.0.9", "192.168.1.200", "10.9.9.9", "172.16.0.4"}));
    for (const LanDevice& d : done.devices) {
        EXPECT_EQ(d.outsideScannedSubnet, d.ip == "10.9.9.9" || d.ip == "172.16.0.4")
            << d.ip.toStdString();
    }
    EXPECT_EQ(scanSummaryLine(done, 2100ms, QTime(16, 5)),
              QStringLiteral("3 devices on 192.168.0.0/23 \u00b7 2 elsewhere \u00b7 2.1 s "
                             "\u00b7 16:05"));
}

TEST(DeviceScanner, WithoutTheDatagramEveryAddressIsProbedPortMajorWith64InFlight) {
    Script script;
    Events events;
    runScan(script, events);

    QList<QPair<QString, int>> expected;
    for (const int port : {80, 443, 22, 445, 52520}) {
        for (const QString& host : enumerateSubnetHosts(kLocal)) {
            expected.append({host, port});
        }
    }
    ASSERT_EQ(script.probes.size(), 1265);
    EXPECT_EQ(script.probes, expected);
    EXPECT_EQ(script.probes.at(252), qMakePair(QStringLiteral("192.168.1.254"), 80));
    EXPECT_EQ(script.probes.at(253), qMakePair(QStringLiteral("192.168.1.1"), 443));
    EXPECT_EQ(script.maxInFlight, 64);
    EXPECT_TRUE(std::all_of(script.timeouts.begin(), script.timeouts.end(),
                            [](milliseconds t) { return t == 500ms; }));

    const ScanProgress& first = events.snapshots.first();
    EXPECT_EQ(first.phase, ScanPhase::sweeping);
    EXPECT_EQ(first.probed, 0);
    EXPECT_EQ(first.total, 1265);
    EXPECT_EQ(first.scannedSubnet, QStringLiteral("192.168.1.0/24"));
    EXPECT_EQ(events.phases(),
              (QList<ScanPhase>{ScanPhase::sweeping, ScanPhase::resolving, ScanPhase::done}));
    int previous = 0;
    for (const ScanProgress& p : events.snapshots) {
        EXPECT_GE(p.probed, previous);
        EXPECT_LE(p.probed, p.total);
        previous = p.probed;
    }
    // Every probe was over at once, and so was the sweep: it has no floor.
    EXPECT_EQ(events.firstTime(ScanPhase::resolving), 0ms);
    EXPECT_EQ(events.snapshots.last().probed, 1265);
    EXPECT_TRUE(events.errors.isEmpty());
}

QList<QPair<QString, int>> jobsOf(const QStringList& hosts) {
    QList<QPair<QString, int>> jobs;
    for (const QString& host : hosts) {
        for (const int port : {80, 443, 22, 445, 52520}) {
            jobs.append({host, port});
        }
    }
    return jobs;
}

// Who lives here is asked of the link first; ports are tried only where someone answered, each
// address as soon as it did.
TEST(DeviceScanner, ResolvesEveryAddressFirstAndProbesOnlyThoseThatAnswered) {
    Script script;
    script.resolving = true;
    script.arp = {{"192.168.1.5", {"02:00:00:00:00:05", 1ms}},
                  {"192.168.1.10", {"02:00:00:00:00:10", 1ms}},
                  {"192.168.1.30", {"02:00:00:00:00:30", 300ms}}};  // ignores every port
    script.outcome = [](const QString& host, int port) {
        if (host == "192.168.1.10" && port == 80) {
            return ProbeOutcome::open;
        }
        return host == "192.168.1.5" ? ProbeOutcome::refused : ProbeOutcome::unreachable;
    };
    Events events;
    runScan(script, events);

    EXPECT_EQ(script.nudged, enumerateSubnetHosts(kLocal));
    // The two that answered at once in either order (one read of the table), the late one last.
    auto probes = script.probes;
    ASSERT_EQ(probes.size(), 15);
    EXPECT_EQ(probes.mid(10), jobsOf({"192.168.1.30"}));
    std::sort(probes.begin(), probes.end());
    auto expected = jobsOf({"192.168.1.5", "192.168.1.10", "192.168.1.30"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(probes, expected);
    // The first answers were probed at the first read of the table, long before the wait ended.
    EXPECT_LT(script.probedAt.first(), 100ms);
    // Silent addresses were given up after their wait: no floor, no full sweep.
    ASSERT_TRUE(events.firstTime(ScanPhase::resolving).has_value());
    EXPECT_GE(*events.firstTime(ScanPhase::resolving), 1500ms);
    EXPECT_LT(*events.firstTime(ScanPhase::resolving), 1700ms);

    const ScanProgress& done = events.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    EXPECT_EQ(done.total, 253 + 15);
    EXPECT_EQ(done.probed, done.total);
    EXPECT_EQ(ipsOf(done),
              (QStringList{"192.168.1.37", "192.168.1.5", "192.168.1.10", "192.168.1.30"}));
    EXPECT_EQ(deviceAt(done, "192.168.1.10")->openPorts, QList<int>{80});
    EXPECT_EQ(deviceAt(done, "192.168.1.5")->presence, DevicePresence::answered);
    EXPECT_EQ(deviceAt(done, "192.168.1.30")->presence, DevicePresence::addressResolution);
    EXPECT_EQ(deviceAt(done, "192.168.1.30")->hardwareAddress, "02:00:00:00:00:30");
    for (const LanDevice& d : done.devices) {
        EXPECT_FALSE(d.portsPending) << d.ip.toStdString();
    }
    // Mid-sweep, the device that answered ARP was listed at once, its ports not yet all tried.
    const auto pending =
        std::find_if(events.snapshots.begin(), events.snapshots.end(), [](const ScanProgress& p) {
            const LanDevice* d = deviceAt(p, "192.168.1.30");
            return d != nullptr && d->portsPending;
        });
    EXPECT_NE(pending, events.snapshots.end());
    int previous = 0;
    for (const ScanProgress& p : events.snapshots) {
        EXPECT_GE(p.probed, previous);
        EXPECT_LE(p.probed, p.total);
        previous = p.probed;
    }
}

// Each datagram leaves an unresolved entry in the kernel's table for 3 s: a subnet larger than
// the table's room waits for room rather than pushing real neighbours out.
TEST(DeviceScanner, PacesDatagramsToTheRoomInTheNeighbourTable) {
    const struct {
        std::optional<int> limit;
        int mostAtOnce;
    } cases[] = {{std::nullopt, 253}, {100, 50}, {20, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit.value_or(-1));
        Script script;
        script.resolving = true;
        script.tableLimit = c.limit;
        Events events;
        runScan(script, events);
        ASSERT_EQ(script.nudged.size(), 253);
        QList<milliseconds> times = script.nudgedAt.values();
        std::sort(times.begin(), times.end());
        int most = 0;
        for (const milliseconds t : times) {
            most = std::max(
                most, int(std::count_if(times.begin(), times.end(),
                                        [t](milliseconds u) { return u <= t && t - u < 3000ms; })));
        }
        EXPECT_EQ(most, c.mostAtOnce);
        // And never more than 64 between two reads of the table.
        for (const milliseconds t : times) {
            EXPECT_LE(std::count(times.begin(), times.end(), t), 64);
        }
        EXPECT_EQ(events.snapshots.last().phase, ScanPhase::done);
    }
}

TEST(DeviceScanner, ADatagramThatCannotLeaveDecidesLikeAProbe) {
    // Denied by this machine: nothing measured, and nothing is probed in its place.
    Script denied;
    denied.resolving = true;
    denied.datagram = [](const QString&) { return NudgeOutcome::denied; };
    Events deniedEvents;
    runScan(denied, deniedEvents);
    EXPECT_TRUE(denied.probes.isEmpty());
    EXPECT_EQ(deniedEvents.snapshots.last().failure, ScanFailure::permissionDenied);

    // Not sendable for another reason: that address is tried on its ports instead.
    Script unavailable;
    unavailable.resolving = true;
    unavailable.datagram = [](const QString& ip) {
        return ip == "192.168.1.9" ? NudgeOutcome::unavailable : NudgeOutcome::sent;
    };
    unavailable.outcome = [](const QString& host, int) {
        return host == "192.168.1.9" ? ProbeOutcome::refused : ProbeOutcome::unreachable;
    };
    Events unavailableEvents;
    runScan(unavailable, unavailableEvents);
    EXPECT_EQ(unavailable.probes, jobsOf({"192.168.1.9"}));
    const ScanProgress& done = unavailableEvents.snapshots.last();
    EXPECT_EQ(done.phase, ScanPhase::done);
    EXPECT_NE(deviceAt(done, "192.168.1.9"), nullptr);

    // The send buffers are full: the same address goes again after the next read of the
    // table, and no address is probed in its place.
    Script busy;
    busy.resolving = true;
    busy.arp.insert(QStringLiteral("192.168.1.60"), {QStringLiteral("02:00:00:00:00:60")});
    busy.outcome = [](const QString&, int) { return ProbeOutcome::refused; };
    auto refusals = std::make_shared<int>(0);
    busy.datagram = [refusals](const QString& ip) {
        return ip == "192.168.1.60" && ++*refusals <= 3 ? NudgeOutcome::busy : NudgeOutcome::sent;
    };
    Events busyEvents;
    runScan(busy, busyEvents);
    EXPECT_EQ(busy.nudged.count("192.168.1.60"), 4);
    EXPECT_EQ(busy.nudgedAt.size(), 253);  // each address sent once
    EXPECT_EQ(busy.probes, jobsOf({"192.168.1.60"}));
    const ScanProgress& found = busyEvents.snapshots.last();
    EXPECT_EQ(found.phase, ScanPhase::done);
    EXPECT_EQ(found.probed, found.total);
    EXPECT_NE(deviceAt(found, "192.168.1.60"), nullptr);
}

TEST(DeviceScanner, Ipv6NeighboursJoinTheirIpv4DeviceOrAreListedOnTheirOwn) {
    Script script;
    script.resolving = true;
    script.arp.insert(QStringLiteral("192.168.1.5"), {QStringLiteral("00:1a:2b:00:00:05")});
    script.outcome = [](const QString&, int) { return ProbeOutcome::refused; };
    script.ownAddresses = {kLocal, "fe80::37"};
    const auto entry = [](const char* ip, std::optional<QString> hardware,
                          NeighbourState state = NeighbourState::stale) {
        return NeighbourEntry{QString::fromLatin1(ip), std::move(hardware), state, std::nullopt};
    };
    script.ipv6 = QList<NeighbourEntry>{
        entry("fe80::5", QStringLiteral("00:1a:2b:00:00:05")),       // the IPv4 device's
        entry("2001:db8::5", QStringLiteral("00:1a:2b:00:00:05")),   // its global address
        entry("fe80::66", QStringLiteral("3c:22:fb:00:00:66")),      // IPv6 alone
        entry("2001:db8::66", QStringLiteral("3c:22:fb:00:00:66")),  // global comes first
        entry("fe80::77", std::nullopt, NeighbourState::reachable),  // answered the echo
        entry("fe80::88", QStringLiteral("02:00:00:00:00:88"), NeighbourState::unresolved),
        entry("fe80::37", QStringLiteral("02:00:00:00:00:37")),  // this machine's own
        entry("ff02::1", QStringLiteral("33:33:00:00:00:01"), NeighbourState::other),
    };
    script.makersCsv = QStringLiteral("MA-L,3C22FB,Widgets Inc,Street\n");
    Events events;
    runScan(script, events);

    EXPECT_EQ(script.greeted, QStringList{kLocal});
    const ScanProgress& done = events.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    EXPECT_EQ(ipsOf(done), (QStringList{kLocal, "192.168.1.5", "2001:db8::66", "fe80::77"}));
    const LanDevice* ipv4 = deviceAt(done, "192.168.1.5");
    ASSERT_NE(ipv4, nullptr);
    EXPECT_EQ(ipv4->ipv6Addresses, (QStringList{"2001:db8::5", "fe80::5"}));
    const LanDevice* alone = deviceAt(done, "2001:db8::66");
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->presence, DevicePresence::ipv6Only);
    EXPECT_EQ(alone->ipv6Addresses, QStringList{"fe80::66"});
    EXPECT_EQ(alone->hardwareAddress, "3c:22:fb:00:00:66");
    EXPECT_EQ(alone->maker, "Widgets Inc");
    EXPECT_FALSE(alone->outsideScannedSubnet);
    EXPECT_EQ(devicePortsLine(*alone), "Present on the network over IPv6 only; ports not checked");
    EXPECT_EQ(ipv6Line(*alone), "IPv6 fe80::66");
    const LanDevice* echoed = deviceAt(done, "fe80::77");
    ASSERT_NE(echoed, nullptr);
    EXPECT_FALSE(echoed->hardwareAddress.has_value());
    // IPv6 adds devices, never probes: only the IPv4 device's ports were tried.
    EXPECT_EQ(script.probes, jobsOf({"192.168.1.5"}));
    EXPECT_EQ(scanSummaryLine(done, 2000ms, QTime(16, 5)),
              QStringLiteral("4 devices on 192.168.1.0/24 \u00b7 2.0 s \u00b7 16:05"));
}

// A second address of this machine on the subnet is this device: never asked, never listed.
TEST(DeviceScanner, ThisMachinesOtherAddressesAreThisDevice) {
    Script script;
    script.resolving = true;
    script.ownAddresses = {"192.168.1.37", "192.168.1.38", "10.9.9.9"};
    script.arp = {{"192.168.1.38", {"02:00:00:00:00:38", 1ms}},
                  {"192.168.1.5", {"02:00:00:00:00:05", 1ms}}};
    script.outcome = [](const QString&, int) { return ProbeOutcome::refused; };
    Events events;
    runScan(script, events, kLocal, Outside{{}, {{"192.168.1.38", "Myself"}}});

    EXPECT_FALSE(script.nudged.contains("192.168.1.38"));
    EXPECT_EQ(script.nudged.size(), 252);
    EXPECT_EQ(script.probes, jobsOf({"192.168.1.5"}));
    const ScanProgress& done = events.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    EXPECT_EQ(ipsOf(done), (QStringList{"192.168.1.37", "192.168.1.5"}));
}

TEST(DeviceScanner, JobCountFollowsTheOwnAddress) {
    const struct {
        const char* localIp;
        int total;
    } cases[] = {{"10.0.0.0", 1270}, {"10.0.0.255", 1270}, {"10.0.0.7", 1265}};
    for (const auto& c : cases) {
        Script script;
        Events events;
        runScan(script, events, QString::fromLatin1(c.localIp));
        EXPECT_EQ(events.snapshots.first().total, c.total) << c.localIp;
        EXPECT_EQ(script.probes.size(), c.total) << c.localIp;
    }
}

TEST(DeviceScanner, WithoutAValidLocalAddressOneFailedSnapshot) {
    const std::optional<QString> cases[] = {std::nullopt, QStringLiteral("192.168.1.256"),
                                            QStringLiteral("192.168.1")};
    for (const auto& localIp : cases) {
        Script script;
        Events events;
        runScan(script, events, localIp, Outside{{}, {{"192.168.1.9", "Cast"}}});
        const QString what = localIp.value_or("(absent)");
        ASSERT_EQ(events.snapshots.size(), 1) << what.toStdString();
        const ScanProgress& p = events.snapshots.first();
        EXPECT_EQ(p.phase, ScanPhase::failed);
        EXPECT_EQ(p.failure, ScanFailure::noLanAddress);
        EXPECT_EQ(p.probed, 0);
        EXPECT_EQ(p.total, 0);
        EXPECT_TRUE(p.devices.isEmpty());
        EXPECT_EQ(p.scannedSubnet, std::nullopt);
        EXPECT_TRUE(script.probes.isEmpty());
        EXPECT_TRUE(events.finished);
    }
}

// .5 refuses everything, .6 has 443 open. With ports 80 and 443, .5:443 completes as probe 258
// and .6:443 as probe 259; the progress ticks after the change at 5 fall on 29, 53, ..., 245.
TEST(DeviceScanner, ThrottlesProgressButNeverHidesANewDeviceOrPort) {
    Script script;
    script.outcome = [](const QString& host, int port) {
        if (host == "192.168.1.5") {
            return ProbeOutcome::refused;
        }
        if (host == "192.168.1.6" && port == 443) {
            return ProbeOutcome::open;
        }
        return ProbeOutcome::unreachable;
    };
    Events events;
    ScanSettings settings;
    settings.ports = {80, 443};
    runScan(script, events, kLocal, {}, settings);

    QList<int> sweeping;
    for (const ScanProgress& p : events.snapshots) {
        if (p.phase == ScanPhase::sweeping) {
            sweeping << p.probed;
        }
    }
    EXPECT_TRUE(sweeping.contains(5));     // .5 refused: a new device
    EXPECT_FALSE(sweeping.contains(258));  // .5 refused again: no news
    ASSERT_TRUE(sweeping.contains(259));   // .6:443 open
    EXPECT_EQ(sweeping.at(sweeping.indexOf(259) - 1), 245);
    for (qsizetype i = 1; i < sweeping.size(); ++i) {
        EXPECT_LE(sweeping.at(i) - sweeping.at(i - 1), 24) << "gap before " << sweeping.at(i);
    }
    const ScanProgress& open =
        events.snapshots.at(std::find_if(events.snapshots.cbegin(), events.snapshots.cend(),
                                         [](const ScanProgress& p) { return p.probed == 259; }) -
                            events.snapshots.cbegin());
    ASSERT_NE(deviceAt(open, "192.168.1.6"), nullptr);
    EXPECT_EQ(deviceAt(open, "192.168.1.6")->openPorts, QList<int>{443});
}

TEST(DeviceScanner, MergesWhatEachSourceFound) {
    Script script;
    script.outcome = [](const QString& host, int port) {
        if (host == "192.168.1.5") {
            return ProbeOutcome::refused;
        }
        if (host == "192.168.1.6" && (port == 443 || port == 80)) {
            return ProbeOutcome::open;
        }
        if (host == "192.168.1.7") {
            throw std::runtime_error("Connection Refused");  // escapes the probe: classified
        }
        return ProbeOutcome::unreachable;
    };
    script.name = [](const QString& ip) -> std::optional<QString> {
        if (ip == "192.168.1.20") {
            return QStringLiteral("nas.lan.");
        }
        if (ip == "192.168.1.5") {
            return QStringLiteral("192.168.1.5");  // the resolver echoing the address
        }
        if (ip == "192.168.1.6") {
            throw std::runtime_error("resolver gone");
        }
        return std::nullopt;
    };
    Events events;
    ScanSettings settings;
    settings.ports = {443, 80, 22};  // .6 answers 443 before 80
    const Outside outside{{DiscoveredServer{"Den", "linux", "192.168.1.8", 52520},
                           DiscoveredServer{"By name", "linux", "den.lan", 52520}},
                          {{"192.168.1.20", "  "}, {"192.168.1.44", "Cast"}}};
    runScan(script, events, kLocal, outside, settings, QStringLiteral("Me"));

    const ScanProgress& done = events.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    EXPECT_FALSE(done.partiallyBlocked);
    QStringList shown;
    for (const LanDevice& d : done.devices) {
        QStringList ports;
        for (const int port : d.openPorts) {
            ports << QString::number(port);
        }
        shown << d.toString() + " [" + ports.join(',') + "]";
    }
    EXPECT_EQ(shown, (QStringList{
                         "LanDevice(192.168.1.37, Me, thisDevice) []",
                         "LanDevice(192.168.1.8, Den, tarvik) []",
                         "LanDevice(den.lan, By name, tarvik) []",
                         "LanDevice(192.168.1.5, Unidentified device, none) []",
                         "LanDevice(192.168.1.6, Unidentified device, none) [80,443]",
                         "LanDevice(192.168.1.7, Unidentified device, none) []",
                         "LanDevice(192.168.1.20, nas.lan, reverseDns) []",
                         "LanDevice(192.168.1.44, Cast, mdns) []",
                     }));
    // Looked up: what answered, the servers with an address, the mDNS addresses and this
    // device, each once, in address order.
    EXPECT_EQ(script.lookups,
              (QStringList{"192.168.1.5", "192.168.1.6", "192.168.1.7", "192.168.1.8",
                           "192.168.1.20", "192.168.1.37", "192.168.1.44"}));
    EXPECT_TRUE(events.errors.isEmpty());
}

TEST(DeviceScanner, LooksUpAtMost16NamesAtOnce) {
    Script script;
    script.outcome = [](const QString& host, int) {
        return host.section('.', 3).toInt() <= 40 ? ProbeOutcome::refused
                                                  : ProbeOutcome::unreachable;
    };
    Events events;
    runScan(script, events);
    EXPECT_EQ(script.lookups.size(), 40);  // .1 to .40 (.37 is this device: not probed)
    EXPECT_EQ(script.maxLookupsInFlight, 16);
}

TEST(DeviceScanner, NeighbourTableListsWhatAnsweredArpOnly) {
    Script script;
    script.outcome = [](const QString& host, int) {
        return host == "192.168.1.5" ? ProbeOutcome::refused : ProbeOutcome::unreachable;
    };
    script.neighbours = {
        {"192.168.1.5", "02:00:00:00:00:05", NeighbourState::stale, 60s},
        {"192.168.1.30", "02:00:00:00:00:30", NeighbourState::reachable, 1s},
        {"192.168.1.31", "02:00:00:00:00:31", NeighbourState::stale, 60s},  // before the sweep
        {"192.168.1.32", "02:00:00:00:00:32", NeighbourState::stale, 0s},   // during it
        {"192.168.1.33", std::nullopt, NeighbourState::unresolved, 1s},
        {"192.168.2.9", "02:00:00:00:02:09", NeighbourState::reachable, 1s},  // another subnet
    };
    Events events;
    runScan(script, events);

    const ScanProgress& done = events.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    EXPECT_EQ(ipsOf(done),
              (QStringList{"192.168.1.37", "192.168.1.5", "192.168.1.30", "192.168.1.32"}));
    EXPECT_EQ(deviceAt(done, "192.168.1.5")->hardwareAddress, "02:00:00:00:00:05");
    EXPECT_EQ(deviceAt(done, "192.168.1.30")->hardwareAddress, "02:00:00:00:00:30");
    EXPECT_TRUE(deviceAt(done, "192.168.1.30")->openPorts.isEmpty());
    EXPECT_EQ(deviceAt(done, "192.168.1.37")->hardwareAddress, std::nullopt);
    EXPECT_TRUE(script.lookups.contains("192.168.1.30"));
    ASSERT_NE(events.find(ScanPhase::resolving), nullptr);
    EXPECT_NE(deviceAt(*events.find(ScanPhase::resolving), "192.168.1.30"), nullptr);
}

TEST(DeviceScanner, NamesMakersFromTheRegistryOnceAfterTheSweep) {
    Script script;
    script.outcome = [](const QString& host, int port) {
        return host == "192.168.1.5" && port == 80 ? ProbeOutcome::open : ProbeOutcome::unreachable;
    };
    script.neighbours = {
        {"192.168.1.5", "00:1a:2b:00:00:05", NeighbourState::reachable, 1s},
        {"192.168.1.30", "da:a1:19:00:00:30", NeighbourState::reachable, 1s},  // randomised
        {"192.168.1.31", "00:99:99:00:00:31", NeighbourState::reachable, 1s},  // unassigned
    };
    script.makersCsv = QStringLiteral("MA-L,001A2B,Acme Networks,Road\nMA-L,DAA119,Nobody,x\n");
    Events events;
    runScan(script, events);

    EXPECT_EQ(script.makerReads, 1);
    const ScanProgress& done = events.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    EXPECT_FALSE(done.makersUnavailable);
    EXPECT_EQ(deviceAt(done, "192.168.1.5")->maker, "Acme Networks");
    EXPECT_EQ(deviceAt(done, "192.168.1.5")->presence, DevicePresence::answered);
    const LanDevice* randomised = deviceAt(done, "192.168.1.30");
    EXPECT_TRUE(randomised->hasPrivateAddress());
    EXPECT_EQ(randomised->maker, std::nullopt);
    EXPECT_EQ(randomised->presence, DevicePresence::addressResolution);
    EXPECT_EQ(deviceAt(done, "192.168.1.31")->maker, std::nullopt);
    EXPECT_FALSE(deviceAt(done, "192.168.1.31")->hasPrivateAddress());
}

TEST(DeviceScanner, WithoutTheRegistryTheScanGoesOnAndSaysMakersAreUnavailable) {
    Script script;
    script.outcome = [](const QString& host, int) {
        return host == "192.168.1.5" ? ProbeOutcome::refused : ProbeOutcome::unreachable;
    };
    script.neighbours = {{"192.168.1.5", "00:1a:2b:00:00:05", NeighbourState::reachable, 1s}};
    Events events;
    runScan(script, events);

    const ScanProgress& done = events.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    EXPECT_TRUE(done.makersUnavailable);
    EXPECT_EQ(deviceAt(done, "192.168.1.5")->hardwareAddress, "00:1a:2b:00:00:05");
    EXPECT_EQ(deviceAt(done, "192.168.1.5")->maker, std::nullopt);
    // Nothing to name, nothing to say: a table with no hardware address reads no registry.
    Script quiet;
    Events quietEvents;
    runScan(quiet, quietEvents);
    EXPECT_EQ(quiet.makerReads, 0);
    EXPECT_FALSE(quietEvents.snapshots.last().makersUnavailable);
}

// Dropped probes never confirm an entry, so a device that was REACHABLE when the sweep began can
// be STALE, confirmed before the sweep, by its end. It still answered ARP recently.
TEST(DeviceScanner, AnEntryReachableWhenTheSweepBeganStillCounts) {
    Script script;
    script.neighboursAtStart = QList<NeighbourEntry>{
        {"192.168.1.30", "02:00:00:00:00:30", NeighbourState::reachable, 20s},
        {"192.168.1.31", "02:00:00:00:00:31", NeighbourState::reachable, 20s},
        {"192.168.1.32", "02:00:00:00:00:32", NeighbourState::stale, 60s},
    };
    script.neighbours = {
        {"192.168.1.30", "02:00:00:00:00:30", NeighbourState::stale, 30s},
        {"192.168.1.31", std::nullopt, NeighbourState::unresolved, 30s},  // gone since
        {"192.168.1.32", "02:00:00:00:00:32", NeighbourState::checking, 70s},
    };
    Events events;
    runScan(script, events);

    EXPECT_EQ(script.neighbourReads, 2);
    const ScanProgress& done = events.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    EXPECT_EQ(ipsOf(done), (QStringList{"192.168.1.37", "192.168.1.30"}));
}

TEST(DeviceScanner, PermissionDeniedVerdict) {
    const auto allDenied = [](const QString&, int) { return ProbeOutcome::permissionDenied; };
    const struct {
        const char* what;
        std::function<ProbeOutcome(const QString&, int)> outcome;
        Outside outside;
        QList<NeighbourEntry> neighbours;
        ScanPhase phase;
        QStringList devices;
    } cases[] = {
        {"every probe denied, nothing else known", allDenied, {}, {}, ScanPhase::failed, {}},
        {"a device that answered ARP does not count",
         allDenied,
         {},
         {{"192.168.1.30", "02:00:00:00:00:30", NeighbourState::reachable, 1s}},
         ScanPhase::failed,
         {}},
        {"an mDNS name is something",
         allDenied,
         {{}, {{"192.168.1.44", "Cast"}}},
         {},
         ScanPhase::done,
         {"192.168.1.37", "192.168.1.44"}},
        {"a known server is something",
         allDenied,
         {{DiscoveredServer{"Den", "linux", "192.168.1.8", 52520}}, {}},
         {},
         ScanPhase::done,
         {"192.168.1.37", "192.168.1.8"}},
        {"some denied, one host refused",
         [](const QString& host, int) {
             return host == "192.168.1.5" ? ProbeOutcome::refused : ProbeOutcome::permissionDenied;
         },
         {},
         {},
         ScanPhase::done,
         {"192.168.1.37", "192.168.1.5"}},
    };
    for (const auto& c : cases) {
        Script script;
        script.outcome = c.outcome;
        script.neighbours = c.neighbours;
        Events events;
        runScan(script, events, kLocal, c.outside);
        const ScanProgress& last = events.snapshots.last();
        EXPECT_EQ(last.phase, c.phase) << c.what;
        EXPECT_TRUE(last.partiallyBlocked) << c.what;
        EXPECT_EQ(last.failure, c.phase == ScanPhase::failed
                                    ? std::optional(ScanFailure::permissionDenied)
                                    : std::nullopt)
            << c.what;
        EXPECT_EQ(ipsOf(last), c.devices) << c.what;
    }
}

TEST(DeviceScanner, CancelDuringTheSweepTakesNoNewJobsAndEndsWithoutNames) {
    Script script;
    DeviceScanner* target = nullptr;
    script.onProbe = [&](int call) {
        if (call == 100) {
            target->cancel();
        }
    };
    Events events;
    DeviceScanner scanner(
        kLocal, [] { return QHash<QString, QString>(); }, [] { return QList<DiscoveredServer>(); },
        std::nullopt, {}, script.operations());
    target = &scanner;
    events.attach(scanner, &script);
    scanner.scan();
    ASSERT_TRUE(testing::waitUntil([&] { return events.finished; }));

    EXPECT_EQ(script.probes.size(), 100);
    EXPECT_EQ(script.inFlight, 0);  // the probes in flight were let finish
    EXPECT_EQ(events.phases(), QList<ScanPhase>{ScanPhase::sweeping});
    EXPECT_TRUE(script.lookups.isEmpty());
    EXPECT_EQ(script.now, 0ms);  // it waited for nothing else
}

TEST(DeviceScanner, CancelDuringResolutionEndsWithoutAVerdict) {
    Script script;
    script.outcome = [](const QString& host, int) {
        return host.section('.', 3).toInt() <= 40 ? ProbeOutcome::refused
                                                  : ProbeOutcome::unreachable;
    };
    DeviceScanner* target = nullptr;
    script.onLookup = [&](int call) {
        if (call == 20) {
            target->cancel();
        }
    };
    Events events;
    DeviceScanner scanner(
        kLocal, [] { return QHash<QString, QString>(); }, [] { return QList<DiscoveredServer>(); },
        std::nullopt, {}, script.operations());
    target = &scanner;
    events.attach(scanner, &script);
    scanner.scan();
    ASSERT_TRUE(testing::waitUntil([&] { return events.finished; }));

    EXPECT_EQ(script.lookups.size(), 20);
    EXPECT_EQ(script.lookupsInFlight, 0);
    EXPECT_EQ(events.phases(), (QList<ScanPhase>{ScanPhase::sweeping, ScanPhase::resolving}));
}

TEST(DeviceScanner, ASecondScanIsAStateErrorAndTheFirstGoesOn) {
    Script script;
    Events events;
    DeviceScanner scanner(
        kLocal, [] { return QHash<QString, QString>(); }, [] { return QList<DiscoveredServer>(); },
        std::nullopt, {}, script.operations());
    events.attach(scanner, &script);
    scanner.scan();
    try {
        scanner.scan();
        ADD_FAILURE() << "no state error";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "DeviceScanner runs one scan; construct a new one.");
    }
    ASSERT_TRUE(testing::waitUntil([&] { return events.finished; }));
    EXPECT_EQ(events.snapshots.last().phase, ScanPhase::done);
    EXPECT_EQ(script.probes.size(), 1265);
}

// The scanner on a thread of its own, as in the program; the servers and names change on the
// test thread while it runs and reach it through ScanSources.
TEST(DeviceScanner, OutsideSourcesCrossToTheScannerThread) {
    QThread engine;
    engine.start();
    auto sources = std::make_shared<ScanSources>();
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto readOn = std::make_shared<std::atomic<QThread*>>(nullptr);

    ScanOperations operations;
    operations.probe = [gate](QString, int, milliseconds) -> QCoro::Task<ProbeOutcome> {
        while (!*gate) {
            co_await QCoro::sleepFor(1ms);
        }
        co_return ProbeOutcome::unreachable;
    };
    operations.reverseLookup = [](QString) -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    operations.neighbourTable = [] { return QList<NeighbourEntry>(); };
    operations.clock = steadyProbeClock();
    ScanSettings settings;
    settings.ports = {80};

    auto scanner = std::make_unique<DeviceScanner>(
        kLocal,
        [sources, readOn] {
            *readOn = QThread::currentThread();
            return sources->mdnsNames();
        },
        [sources] { return sources->servers(); }, std::nullopt, settings, operations);
    scanner->moveToThread(&engine);
    Events events;
    events.attach(*scanner);  // queued: the events arrive on this thread
    QMetaObject::invokeMethod(scanner.get(), [s = scanner.get()] { s->scan(); });
    ASSERT_TRUE(testing::waitUntil([&] { return !events.snapshots.isEmpty(); }));
    EXPECT_TRUE(events.snapshots.first().devices.size() == 1);  // only this device so far

    sources->setServers({DiscoveredServer{"Den", "linux", "192.168.1.8", 52520}});
    sources->setMdnsNames({{"192.168.1.44", "Cast"}});
    *gate = true;
    ASSERT_TRUE(testing::waitUntil([&] { return events.finished; }));

    EXPECT_EQ(readOn->load(), &engine);
    const ScanProgress& done = events.snapshots.last();
    ASSERT_EQ(done.phase, ScanPhase::done);
    ASSERT_NE(deviceAt(done, "192.168.1.8"), nullptr);
    EXPECT_EQ(deviceAt(done, "192.168.1.8")->nameSource, DeviceNameSource::tarvik);
    ASSERT_NE(deviceAt(done, "192.168.1.44"), nullptr);
    EXPECT_EQ(deviceAt(done, "192.168.1.44")->name, QStringLiteral("Cast"));

    // Deleted on its own thread before that thread stops (a quit may leave a queued delete undone).
    // The pointer is taken first: the order in which arguments are evaluated is unspecified.
    DeviceScanner* const owned = scanner.release();
    QMetaObject::invokeMethod(
        owned, [owned] { delete owned; }, Qt::BlockingQueuedConnection);
    engine.quit();
    engine.wait();
}

}  // namespace
}  // namespace tarvik
