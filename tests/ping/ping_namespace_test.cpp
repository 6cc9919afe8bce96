// The ping probe and monitor with real sockets between two network namespaces
// (in_ping_namespaces.sh): a listening port, a refusing one and one whose packets a firewall
// drops; an address that drops ICMP echoes and one that answers them "host unreachable". ICMP
// access is changed inside the namespace only (its own ping_group_range) and for this thread
// only (its own capabilities). Refuses to run anywhere else.
#include "measure/receive_timestamp.h"
#include "ping/echo_filter.h"
#include "ping/icmp_echo.h"
#include "ping/ping_monitor.h"
#include "probe/connect_attempt.h"
#include "support/cli_process.h"
#include "support/wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QNetworkInterface>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const QString kLocal = QStringLiteral("10.213.78.1");
const QString kFar = QStringLiteral("10.213.78.2");
constexpr int kListening = 8080;
constexpr int kRefusing = 7;
constexpr int kDropped = 9;
const QString kDropsEcho = QStringLiteral("10.213.78.3");
const QString kRejectsEcho = QStringLiteral("10.213.78.4");

// Only inside the namespace the script made: loopback and the veth to the far namespace, nothing
// else, so no probe can leave for another network.
bool insideTheTestNamespace() {
    const char* marker = std::getenv("TVK_PING_NAMESPACE");
    if (marker == nullptr || QByteArray(marker) != "1") {
        return false;
    }
    bool hasLink = false;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        if (interface.name() != QStringLiteral("lan0")) {
            return false;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            hasLink = hasLink || entry.ip() == QHostAddress(kLocal);
        }
    }
    return hasLink;
}

class PingInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!insideTheTestNamespace()) {
            GTEST_FAIL() << "run through tests/ping/in_ping_namespaces.sh";
        }
    }
};

struct TimedResult {
    PingProbeResult result;
    qint64 elapsedMs = 0;
};

TimedResult probe(int port) {
    TimedResult timed;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(testing::finish(
        [&]() -> QCoro::Task<> { timed.result = co_await tcpPingProbe(kFar, port, 2000ms); }()));
    timed.elapsedMs = clock.elapsed();
    return timed;
}

TEST_F(PingInNamespace, ListeningRefusingAndDroppedPorts) {
    const TimedResult listening = probe(kListening);
    EXPECT_EQ(listening.result.outcome, PingOutcome::connected);
    ASSERT_TRUE(listening.result.rttMs);
    EXPECT_GE(*listening.result.rttMs, 0.0);

    // The address answers: a port without a listener is refused at once.
    const TimedResult refusing = probe(kRefusing);
    EXPECT_EQ(refusing.result.outcome, PingOutcome::refused);
    EXPECT_TRUE(refusing.result.rttMs);

    // So the only reason this one gets no answer is the rule that drops its packets: the whole
    // time-out passes, and nothing is timed.
    const TimedResult dropped = probe(kDropped);
    EXPECT_EQ(dropped.result.outcome, PingOutcome::timeout);
    EXPECT_FALSE(dropped.result.rttMs);
    EXPECT_GE(dropped.elapsedMs, 1950) << "gave up before the time-out";
}

TEST_F(PingInNamespace, ADroppedConnectTimesOutWithoutAHandshakeTime) {
    quint32 far = 0;
    ASSERT_EQ(inet_pton(AF_INET, "10.213.78.2", &far), 1);
    ConnectAttempt attempt(far, kDropped, 500ms);
    EXPECT_TRUE(testing::finish([&]() -> QCoro::Task<> {
        if (!attempt.isFinished()) {
            co_await qCoro(&attempt, &ConnectAttempt::finished);
        }
    }()));
    EXPECT_TRUE(attempt.timedOut());
    EXPECT_FALSE(attempt.error());
    EXPECT_FALSE(attempt.handshakeTime());
}

TEST_F(PingInNamespace, MonitorOnADroppedPortLosesEveryProbeAndKeepsTheBeat) {
    constexpr int kAttempts = 3;
    PingMonitorSettings settings;  // the program's: 1 s apart, 2 s time-out
    ASSERT_EQ(settings.interval, 1000ms);
    ASSERT_EQ(settings.probeTimeout, 2000ms);
    settings.clock = preciseProbeClock();
    QList<milliseconds> pauses;
    settings.clock.sleep = [sleep = settings.clock.sleep, &pauses](milliseconds duration) {
        pauses.append(duration);
        return sleep(duration);
    };
    int probes = 0;
    QElapsedTimer session;
    QList<qint64> starts;
    settings.probe = [&](QString host, int port, milliseconds timeout) {
        ++probes;
        starts.append(session.elapsed());
        return tcpPingProbe(std::move(host), port, timeout);
    };

    PingMonitor monitor(kFar, kDropped, settings);
    QList<PingSnapshot> snapshots;
    bool finished = false;
    QObject::connect(&monitor, &PingMonitor::snapshot, [&](const PingSnapshot& snapshot) {
        snapshots.append(snapshot);
        if (snapshot.attempts == kAttempts) {
            monitor.stop();
        }
    });
    QObject::connect(&monitor, &PingMonitor::finished, [&] { finished = true; });
    session.start();
    monitor.start();
    ASSERT_TRUE(testing::waitUntil([&] { return finished; }, 30s));

    // Each attempt took the whole 2 s, longer than the interval, yet the next began a second
    // after the last: the silent host was probed once a second, two attempts waiting at once.
    ASSERT_GE(probes, kAttempts);
    for (int i = 1; i < kAttempts; ++i) {
        EXPECT_NEAR(double(starts.at(i) - starts.at(i - 1)), 1000.0, 50.0) << i;
    }
    EXPECT_FALSE(pauses.isEmpty());

    // One snapshot per attempt, then the final one.
    ASSERT_EQ(snapshots.size(), kAttempts + 1);
    for (int i = 0; i < kAttempts; ++i) {
        const PingSnapshot& s = snapshots.at(i);
        EXPECT_TRUE(s.running);
        EXPECT_EQ(s.attempts, i + 1);
        EXPECT_EQ(s.lost, i + 1);
        EXPECT_EQ(formatLossPercent(s.summary.lossPercent), QStringLiteral("100%")) << i;
    }
    const PingSnapshot& last = snapshots.last();
    EXPECT_FALSE(last.running);
    EXPECT_EQ(last.attempts, kAttempts);
    EXPECT_EQ(last.answered, 0);
    EXPECT_EQ(last.lost, kAttempts);
    EXPECT_EQ(last.errors, 0);
    ASSERT_EQ(last.samples.size(), kAttempts);
    for (int i = 0; i < kAttempts; ++i) {
        EXPECT_EQ(last.samples.at(i).seq, i + 1);
        EXPECT_EQ(last.samples.at(i).outcome, PingOutcome::timeout) << i;
        EXPECT_FALSE(last.samples.at(i).rttMs) << i;
    }
    EXPECT_EQ(last.summary.sent, kAttempts);
    EXPECT_EQ(last.summary.lost, kAttempts);
    EXPECT_FALSE(last.summary.meanMs);
    EXPECT_EQ(last.summary.lossPercent, 100.0);
    EXPECT_EQ(last.lossSinceStart(), 100.0);
    EXPECT_EQ(formatLossPercent(last.summary.lossPercent), QStringLiteral("100%"));
    EXPECT_EQ(lossHeadline(last.summary), QStringLiteral("3 of 3 probes got no answer."));
}

// --- ICMP echo -----------------------------------------------------------------------------

// This namespace's net.ipv4.ping_group_range while it lives; the old range after.
class PingGroupRange {
public:
    explicit PingGroupRange(const char* range) : _old(read()) { ok = write(range); }
    ~PingGroupRange() { write(_old.constData()); }
    bool ok = false;

private:
    static QByteArray read() {
        QFile file(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().simplified() : QByteArray("1 0");
    }
    static bool write(const char* range) {
        QFile file(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
        return file.open(QIODevice::WriteOnly) && file.write(range) > 0;
    }
    QByteArray _old;
};

// While it lives, this thread may not open raw sockets: CAP_NET_RAW leaves its effective set
// (and comes back from the permitted set afterwards). Capabilities belong to a thread.
class WithoutRawSockets {
public:
    WithoutRawSockets() {
        ok = ::syscall(SYS_capget, &_header, _saved) == 0;
        __user_cap_data_struct lowered[2] = {_saved[0], _saved[1]};
        lowered[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
        ok = ok && ::syscall(SYS_capset, &_header, lowered) == 0;
    }
    ~WithoutRawSockets() { ::syscall(SYS_capset, &_header, _saved); }
    bool ok = false;

private:
    __user_cap_header_struct _header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct _saved[2]{};
};

struct TimedEcho {
    PingProbeResult result;
    qint64 elapsedMs = 0;
};

TimedEcho echoOnce(const std::shared_ptr<IcmpEchoSession>& session, const QString& host,
                   milliseconds timeout = 2000ms) {
    TimedEcho timed;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(testing::finish([&]() -> QCoro::Task<> {
        timed.result = co_await IcmpEchoSession::probe(session, host, timeout);
    }()));
    timed.elapsedMs = clock.elapsed();
    return timed;
}

// An echo reply as another process's ping could receive it, sent to this namespace's own address
// from a raw socket of the test's, with the source address `from` written in its IP header:
// every ICMP socket here sees it.
void forgeReply(quint16 identifier, quint16 sequence, const QString& from = kLocal) {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    ASSERT_GE(fd, 0);
    auto echo = echoRequest(AF_INET, identifier, sequence);
    echo[0] = std::byte(0);  // a reply: the checksum grows by 8 << 8
    const quint32 sum =
        (quint32(std::to_integer<quint8>(echo[2])) << 8 | std::to_integer<quint8>(echo[3])) +
        0x0800;
    const quint16 folded = quint16((sum & 0xffff) + (sum >> 16));
    echo[2] = std::byte(folded >> 8);
    echo[3] = std::byte(folded & 0xff);
    // The IPv4 header; the kernel fills in its length, identification and checksum.
    std::array<std::byte, 20 + echo.size()> packet{};
    packet[0] = std::byte(0x45);
    packet[8] = std::byte(64);  // TTL
    packet[9] = std::byte(IPPROTO_ICMP);
    in_addr source{};
    in_addr destination{};
    ASSERT_EQ(inet_pton(AF_INET, from.toLatin1().constData(), &source), 1);
    ASSERT_EQ(inet_pton(AF_INET, "10.213.78.1", &destination), 1);
    std::memcpy(&packet[12], &source, 4);
    std::memcpy(&packet[16], &destination, 4);
    std::memcpy(&packet[20], echo.data(), echo.size());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = destination;
    EXPECT_EQ(
        ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        ssize_t(packet.size()));
    ::close(fd);
}

TEST_F(PingInNamespace, ADatagramSocketWhereTheGroupIsAdmittedElseRawAsRoot) {
    const struct {
        const char* range;
        IcmpSocketKind kind;
    } cases[] = {{"0 2147483647", IcmpSocketKind::datagram}, {"1 0", IcmpSocketKind::raw}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        PingGroupRange range(c.range);
        ASSERT_TRUE(range.ok);
        EXPECT_EQ(checkIcmpAccess().kind, c.kind);
        auto session = std::make_shared<IcmpEchoSession>();
        for (int i = 0; i < 2; ++i) {
            const TimedEcho echo = echoOnce(session, kFar);
            EXPECT_EQ(echo.result.outcome, PingOutcome::echoReply);
            ASSERT_TRUE(echo.result.rttMs);
            EXPECT_GE(*echo.result.rttMs, 0.0);
            EXPECT_LT(*echo.result.rttMs, double(echo.elapsedMs) + 1.0);
        }
        EXPECT_EQ(session->kind(AF_INET), c.kind);
        EXPECT_TRUE(session->identifier(AF_INET).has_value());
    }
}

TEST_F(PingInNamespace, WithNeitherSocketOneSentenceSaysHowToAllowItAndTcpStillWorks) {
    PingGroupRange range("1 0");
    ASSERT_TRUE(range.ok);
    WithoutRawSockets noRaw;
    ASSERT_TRUE(noRaw.ok);
    const IcmpAccess access = checkIcmpAccess();
    EXPECT_FALSE(access.available());
    EXPECT_TRUE(
        access.unavailableReason.contains("sudo sysctl -w "
                                          "net.ipv4.ping_group_range=\"0 0\""))
        << access.unavailableReason.toStdString();
    EXPECT_EQ(echoOnce(std::make_shared<IcmpEchoSession>(), kFar).result.outcome,
              PingOutcome::permissionDenied);
    EXPECT_EQ(probe(kListening).result.outcome, PingOutcome::connected);
}

TEST_F(PingInNamespace, RepliesThatAreNotOursAreIgnored) {
    for (const char* admitted : {"0 2147483647", "1 0"}) {
        SCOPED_TRACE(admitted);
        PingGroupRange range(admitted);
        ASSERT_TRUE(range.ok);
        auto session = std::make_shared<IcmpEchoSession>();
        // The first echo goes where echoes are dropped: only forged replies come back, from
        // another process's identifier, for a sequence not in flight, and with our numbers but
        // from another address than the one probed.
        QTimer::singleShot(300ms, [&] {
            const quint16 ours = session->identifier(AF_INET).value_or(0);
            forgeReply(quint16(ours + 1), 1, kDropsEcho);
            forgeReply(ours, 2, kDropsEcho);
            forgeReply(ours, 0, kDropsEcho);
            forgeReply(ours, 1, kLocal);
            forgeReply(ours, 1, kFar);
        });
        const TimedEcho ignored = echoOnce(session, kDropsEcho, 1000ms);
        EXPECT_EQ(ignored.result.outcome, PingOutcome::timeout);
        EXPECT_GE(ignored.elapsedMs, 950);
        // The same forgery with our identifier and sequence, from the probed address, is taken:
        // the checks above could fail.
        QTimer::singleShot(
            300ms, [&] { forgeReply(session->identifier(AF_INET).value_or(0), 2, kDropsEcho); });
        const TimedEcho taken = echoOnce(session, kDropsEcho, 1000ms);
        EXPECT_EQ(taken.result.outcome, PingOutcome::echoReply);
        EXPECT_LT(taken.elapsedMs, 900);
    }
}

TEST_F(PingInNamespace, ADroppedEchoAndAnUnreachableAnswerAreBothLoss) {
    for (const char* admitted : {"0 2147483647", "1 0"}) {
        SCOPED_TRACE(admitted);
        PingGroupRange range(admitted);
        ASSERT_TRUE(range.ok);
        auto session = std::make_shared<IcmpEchoSession>();
        // The echo left and the network said the host cannot be reached: lost, as ping counts it,
        // and known at once.
        const TimedEcho unreachable = echoOnce(session, kRejectsEcho);
        EXPECT_EQ(unreachable.result.outcome, PingOutcome::hostUnreachable);
        EXPECT_LT(unreachable.elapsedMs, 1000);

        for (const QString& host : {kDropsEcho, kRejectsEcho}) {
            SCOPED_TRACE(host.toStdString());
            PingMonitorSettings settings;
            settings.method = PingMethod::icmpEcho;
            settings.interval = 100ms;
            settings.probeTimeout = 500ms;
            PingMonitor monitor(host, 0, settings);
            std::optional<PingSnapshot> last;
            QObject::connect(&monitor, &PingMonitor::snapshot, [&](const PingSnapshot& snapshot) {
                last = snapshot;
                if (snapshot.attempts == 2) {
                    monitor.stop();
                }
            });
            monitor.start();
            ASSERT_TRUE(testing::waitUntil([&] { return last && !last->running; }, 10s));
            EXPECT_EQ(last->method, PingMethod::icmpEcho);
            EXPECT_EQ(last->lost, 2);
            EXPECT_EQ(last->errors, 0);
            EXPECT_EQ(formatLossPercent(last->summary.lossPercent), QStringLiteral("100%"));
        }
    }
}

// A wall clock that steps an hour between the echo and its reply (an NTP step, a resume from
// suspend) would make the kernel's stamp read an hour of round trip; the monotonic time that
// passed bounds it.
TEST_F(PingInNamespace, AWallClockStepNeverStretchesARoundTrip) {
    for (const char* admitted : {"0 2147483647", "1 0"}) {
        SCOPED_TRACE(admitted);
        PingGroupRange range(admitted);
        ASSERT_TRUE(range.ok);
        IcmpEchoClocks stepped;
        stepped.wall = [] { return timestampClockNow() - std::chrono::hours(1); };
        const TimedEcho echo = echoOnce(std::make_shared<IcmpEchoSession>(stepped), kFar);
        EXPECT_EQ(echo.result.outcome, PingOutcome::echoReply);
        ASSERT_TRUE(echo.result.rttMs);
        EXPECT_GE(*echo.result.rttMs, 0.0);
        EXPECT_LE(*echo.result.rttMs, double(echo.elapsedMs) + 1.0);
        // And the other way round: a stamp from before the send.
        stepped.wall = [] { return timestampClockNow() + std::chrono::hours(1); };
        const TimedEcho back = echoOnce(std::make_shared<IcmpEchoSession>(stepped), kFar);
        ASSERT_TRUE(back.result.rttMs);
        EXPECT_GE(*back.result.rttMs, 0.0);
        EXPECT_LE(*back.result.rttMs, double(back.elapsedMs) + 1.0);
    }
    const struct {
        std::optional<std::chrono::nanoseconds> kernel;
        std::chrono::nanoseconds monotonic;
        std::chrono::nanoseconds chosen;
    } cases[] = {
        {std::chrono::microseconds(180), std::chrono::microseconds(400),
         std::chrono::microseconds(180)},
        {std::chrono::hours(1) + std::chrono::microseconds(944), std::chrono::microseconds(944),
         std::chrono::microseconds(944)},
        {-std::chrono::hours(1), std::chrono::microseconds(500), std::chrono::microseconds(500)},
        {std::nullopt, std::chrono::microseconds(300), std::chrono::microseconds(300)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trustedRoundTrip(c.kernel, c.monotonic), c.chosen);
    }
}

// Several probes of one session wait at once, each for its own reply.
TEST_F(PingInNamespace, EchoesInFlightTogetherEachTakeTheirOwnReply) {
    for (const char* admitted : {"0 2147483647", "1 0"}) {
        SCOPED_TRACE(admitted);
        PingGroupRange range(admitted);
        ASSERT_TRUE(range.ok);
        auto session = std::make_shared<IcmpEchoSession>();
        QList<PingProbeResult> results(3);
        bool done[3] = {false, false, false};
        // The closure outlives its coroutines: they read its captures while they wait.
        const auto echo = [&](int k, QString host) -> QCoro::Task<> {
            results[k] = co_await IcmpEchoSession::probe(session, host, 800ms);
            done[k] = true;
        };
        // The silent one first: the two answered ones go out while it waits.
        const QCoro::Task<> silent = echo(0, kDropsEcho);
        const QCoro::Task<> far = echo(1, kFar);
        const QCoro::Task<> again = echo(2, kFar);
        ASSERT_TRUE(testing::waitUntil([&] { return done[0] && done[1] && done[2]; }, 5s));
        EXPECT_EQ(results[0].outcome, PingOutcome::timeout);
        EXPECT_EQ(results[1].outcome, PingOutcome::echoReply);
        EXPECT_EQ(results[2].outcome, PingOutcome::echoReply);
    }
}

// A raw socket hears every echo reply on the machine; the kernel's filter keeps other
// identifiers' replies out of ours, so a flood of them cannot crowd ours out of its buffer.
TEST_F(PingInNamespace, ARawSocketOnlyReceivesItsOwnIdentifiersReplies) {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    ASSERT_GE(fd, 0);
    constexpr quint16 kOurs = 0x4242;
    ASSERT_TRUE(attachEchoFilter(fd, AF_INET, kOurs));
    for (int i = 0; i < 50; ++i) {
        forgeReply(quint16(kOurs + 1 + i), 1, kFar);
    }
    forgeReply(kOurs, 7, kFar);
    testing::waitUntil([] { return false; }, 100ms);
    std::array<std::byte, 1500> buffer{};
    QList<EchoPacket> received;
    for (ssize_t n = 0; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
        if (const auto echo = readEchoPacket(std::span(buffer).first(std::size_t(n)), AF_INET,
                                             IcmpSocketKind::raw)) {
            received.append(*echo);
        } else {
            ADD_FAILURE() << "a packet the filter should have kept out, " << n << " bytes";
        }
    }
    ::close(fd);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].identifier, kOurs);
    EXPECT_EQ(received[0].sequence, 7);
}

struct CliRun {
    int code = -1;
    QString out;
    QString err;
};

CliRun runCli(const QStringList& arguments, const QString& program = TARVIK_CLI_PATH) {
    QProcess process;
    testing::startCli(process, arguments, program);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST_F(PingInNamespace, TheCliPingsByIcmpAndFallsBackToTcpWithoutAnIcmpSocket) {
    {
        PingGroupRange range("0 2147483647");
        ASSERT_TRUE(range.ok);
        const CliRun run = runCli({"ping", kFar, "--count", "2", "--json"});
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
        for (const QString& line : lines) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            EXPECT_EQ(object["method"], "icmp") << line.toStdString();
        }
        EXPECT_EQ(QJsonDocument::fromJson(lines[0].toUtf8()).object()["outcome"], "echoReply");
        EXPECT_EQ(QJsonDocument::fromJson(lines[2].toUtf8()).object()["answered"], 2);
    }
    // No group admitted and no CAP_NET_RAW for the program: it says why and uses TCP connect.
    PingGroupRange range("1 0");
    ASSERT_TRUE(range.ok);
    const CliRun run = runCli({"--inh-caps=-net_raw", "--bounding-set=-net_raw", TARVIK_CLI_PATH,
                               "ping", kFar, "--count", "1"},
                              QStringLiteral("setpriv"));
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("net.ipv4.ping_group_range")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Using TCP connect to port 443 instead."));
    EXPECT_TRUE(run.out.startsWith("TCP connect to 10.213.78.2 port 443")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("seq=1 refused (host answered)")) << run.out.toStdString();
}

// Runs nft in this namespace; true when it succeeded.
bool nft(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("nft"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// The real program through an outage: the far host's echo replies are dropped for four seconds
// (in this namespace's input, so the echoes still leave), and it says when the outage began and
// ended, keeps the beat meanwhile, and counts the silent attempts as lost.
TEST_F(PingInNamespace, TheCliTellsAnOutageWhenItBeginsAndWhenItEnds) {
    PingGroupRange range("0 2147483647");
    ASSERT_TRUE(range.ok);
    nft({"delete", "table", "inet", "tvkoutage"});  // a leftover of an earlier run, if any
    QProcess cli;
    testing::startCli(cli, {"ping", kFar, "--count", "10", "--json"});
    QByteArray out;
    while (!out.contains("\"seq\":1") && cli.waitForReadyRead(5000)) {
        out += cli.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("\"seq\":1")) << out.toStdString();
    QThread::msleep(2500);
    ASSERT_TRUE(nft({"add", "table", "inet", "tvkoutage"}));
    ASSERT_TRUE(nft({"add", "chain", "inet", "tvkoutage", "input",
                     "{ type filter hook input priority 0; policy accept; }"}));
    ASSERT_TRUE(nft({"add", "rule", "inet", "tvkoutage", "input", "ip", "saddr", kFar, "icmp",
                     "type", "echo-reply", "drop"}));
    QThread::msleep(4000);
    EXPECT_TRUE(nft({"delete", "table", "inet", "tvkoutage"}));
    ASSERT_TRUE(cli.waitForFinished(20000));
    out += cli.readAllStandardOutput();
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    QList<QJsonObject> began;
    QList<QJsonObject> ended;
    QJsonObject summary;
    QList<int> seqs;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event["event"] == "outage_began") {
            began.append(event);
        } else if (event["event"] == "outage_ended") {
            ended.append(event);
        } else if (event["event"] == "summary") {
            summary = event;
        } else if (event["event"] == "attempt") {
            seqs.append(event["seq"].toInt());
        }
    }
    EXPECT_EQ(seqs, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << out.toStdString();
    ASSERT_EQ(began.size(), 1) << out.toStdString();
    ASSERT_EQ(ended.size(), 1) << out.toStdString();
    EXPECT_EQ(began[0]["host"], kFar);
    const double duration = ended[0]["duration_ms"].toDouble();
    EXPECT_GE(duration, 3000) << out.toStdString();
    EXPECT_LE(duration, 5500) << out.toStdString();
    // About four silent seconds at one attempt a second: four lost, give or take one at each edge.
    EXPECT_EQ(summary["attempts"], 10);
    EXPECT_GE(summary["lost"].toInt(), 3) << out.toStdString();
    EXPECT_LE(summary["lost"].toInt(), 5) << out.toStdString();
    EXPECT_EQ(summary["outages"], 1);
}

}  // namespace
}  // namespace tarvik
