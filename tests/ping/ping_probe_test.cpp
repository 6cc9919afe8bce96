#include "ping/ping_monitor.h"
#include "ping/ping_monitor_controller.h"
#include "probe/connect_attempt.h"
#include "support/wait.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <thread>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A port on which nothing listens: taken, noted and given back.
quint16 closedPort() {
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    return server.serverPort();
}

PingProbeResult probe(const QString& host, int port, milliseconds timeout = 2000ms) {
    PingProbeResult result;
    EXPECT_TRUE(testing::finish(
        [&]() -> QCoro::Task<> { result = co_await tcpPingProbe(host, port, timeout); }()));
    return result;
}

// The handshake is timed up to the moment its answer was seen, within the attempt's own span.
TEST(ConnectAttempt, NotesWhenTheAnswerCameOnLoopback) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const struct {
        quint16 port;
        int error;
    } cases[] = {{listener.serverPort(), 0}, {closedPort(), ECONNREFUSED}};
    for (const auto& c : cases) {
        QElapsedTimer span;
        span.start();
        ConnectAttempt attempt(htonl(INADDR_LOOPBACK), c.port, 2000ms);
        EXPECT_TRUE(testing::finish([&]() -> QCoro::Task<> {
            if (!attempt.isFinished()) {
                co_await qCoro(&attempt, &ConnectAttempt::finished);
            }
        }()));
        const qint64 spanNs = span.nsecsElapsed();
        ASSERT_TRUE(attempt.isFinished());
        EXPECT_FALSE(attempt.timedOut());
        EXPECT_EQ(attempt.error(), c.error) << c.port;
        ASSERT_TRUE(attempt.handshakeTime()) << c.port;
        EXPECT_GT(attempt.handshakeTime()->count(), 0) << c.port;
        EXPECT_LE(attempt.handshakeTime()->count(), spanNs) << c.port;
    }
}

// A host that accepts and resets at once has completed the handshake: the port is open, even
// when the reset is already in by the time the attempt looks.
TEST(ConnectAttempt, AResetAfterTheHandshakeIsAConnection) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::thread resetter([listener] {
        const int client = ::accept(listener, nullptr, nullptr);
        const linger abort{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(client);
    });
    ConnectAttempt attempt(address.sin_addr.s_addr, ntohs(address.sin_port), 2000ms);
    resetter.join();  // the reset is sent before the attempt's loop first runs
    QThread::msleep(50);
    EXPECT_TRUE(testing::finish([&]() -> QCoro::Task<> {
        if (!attempt.isFinished()) {
            co_await qCoro(&attempt, &ConnectAttempt::finished);
        }
    }()));
    EXPECT_EQ(attempt.error(), 0);
    ::close(listener);
}

TEST(SocketAddress, AZoneNamesTheInterfaceOfALinkLocalAddress) {
    const struct {
        const char* text;
        std::optional<quint32> scope;  // none: not an address
    } cases[] = {
        {"fe80::1%lo", ::if_nametoindex("lo")},
        {"fe80::1%7", 7},
        {"fe80::1", 0},
        {"fe80::1%no-such-if", std::nullopt},
        {"10.0.0.1%lo", std::nullopt},
        {"%lo", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<SocketAddress> address = socketAddressOf(QString::fromLatin1(c.text));
        ASSERT_EQ(address.has_value(), c.scope.has_value()) << c.text;
        if (address) {
            EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(&address->storage)->sin6_scope_id,
                      *c.scope)
                << c.text;
            EXPECT_EQ(address->ipText().toStdString(), "fe80::1");
        }
    }
}

TEST(PingProbe, ListeningClosedAndUnresolvableOnLoopback) {
    QTcpServer listener;  // both families: "localhost" may come back as ::1 first
    ASSERT_TRUE(listener.listen(QHostAddress::Any));
    const int open = listener.serverPort();
    const int closed = closedPort();
    const struct {
        const char* host;
        int port;
        PingOutcome outcome;
        bool timed;
    } cases[] = {
        {"127.0.0.1", open, PingOutcome::connected, true},
        {"localhost", open, PingOutcome::connected, true},
        {" 127.0.0.1 ", open, PingOutcome::connected, true},
        {"127.0.0.1", closed, PingOutcome::refused, true},
        {"localhost", closed, PingOutcome::refused, true},
        // The .invalid domain never resolves: whatever the resolver says (no such name, or a
        // temporary failure without network), it is a lookup failure and nothing is timed.
        {"nonexistent.invalid", open, PingOutcome::dnsFailure, false},
    };
    for (const auto& c : cases) {
        const PingProbeResult result = probe(QString::fromLatin1(c.host), c.port);
        EXPECT_EQ(result.outcome, c.outcome) << c.host << ":" << c.port;
        EXPECT_EQ(result.rttMs.has_value(), c.timed) << c.host << ":" << c.port;
        if (result.rttMs) {
            // A loopback handshake; the bound only catches a time that includes something else.
            EXPECT_GE(*result.rttMs, 0.0);
            EXPECT_LT(*result.rttMs, 100.0) << c.host;
        }
    }
}

TEST(PingProbe, Ipv6LoopbackInBracketsOrNot) {
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHostIPv6)) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    for (const char* host : {"::1", "[::1]"}) {
        const PingProbeResult result = probe(QString::fromLatin1(host), listener.serverPort());
        EXPECT_EQ(result.outcome, PingOutcome::connected) << host;
        EXPECT_TRUE(result.rttMs) << host;
    }
}

// The monitor with the real probe, paced fast so that the test takes a moment.
QList<PingSnapshot> runMonitor(const QString& host, int port, int attempts) {
    PingMonitorSettings settings;
    settings.interval = 20ms;
    PingMonitor monitor(host, port, settings);
    QList<PingSnapshot> snapshots;
    bool finished = false;
    QObject::connect(&monitor, &PingMonitor::snapshot, [&](const PingSnapshot& s) {
        snapshots.append(s);
        if (s.attempts == attempts) {
            monitor.stop();
        }
    });
    QObject::connect(&monitor, &PingMonitor::finished, [&] { finished = true; });
    monitor.start();
    EXPECT_TRUE(testing::waitUntil([&] { return finished; }, 20s));
    return snapshots;
}

TEST(PingProbe, MonitorOnARefusingPortCountsEveryProbeAnswered) {
    const QList<PingSnapshot> snapshots = runMonitor(QStringLiteral("127.0.0.1"), closedPort(), 3);
    ASSERT_FALSE(snapshots.isEmpty());
    const PingSnapshot& last = snapshots.last();
    EXPECT_FALSE(last.running);
    ASSERT_EQ(last.samples.size(), 3);
    for (const PingSample& sample : last.samples) {
        EXPECT_EQ(sample.outcome, PingOutcome::refused);
        EXPECT_TRUE(sample.rttMs);
    }
    EXPECT_EQ(formatLossPercent(last.summary.lossPercent), QStringLiteral("0%"));
    EXPECT_EQ(lossHeadline(last.summary),
              QStringLiteral("Every probe was answered \u2014 nothing was dropped."));
}

TEST(PingProbe, MonitorOnAnUnresolvableNameShowsNoLoss) {
    const QList<PingSnapshot> snapshots = runMonitor(QStringLiteral("nonexistent.invalid"), 443, 2);
    ASSERT_FALSE(snapshots.isEmpty());
    const PingSnapshot& last = snapshots.last();
    ASSERT_EQ(last.samples.size(), 2);
    EXPECT_EQ(last.samples.at(0).outcome, PingOutcome::dnsFailure);
    EXPECT_EQ(last.errors, 2);
    EXPECT_FALSE(last.summary.lossPercent);
    EXPECT_EQ(formatLossPercent(last.summary.lossPercent), QStringLiteral("\u2014"));
    EXPECT_EQ(lossHeadline(last.summary), QStringLiteral("No probe could be sent yet."));
}

TEST(PingMonitorController, RunsOnTheEngineThreadAndStartsAfreshEachTime) {
    QThread engine;
    engine.start();
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    {
        PingMonitorController controller({.engineThread = &engine, .settings = [] {
                                              PingMonitorSettings settings;
                                              settings.interval = 20ms;
                                              return settings;
                                          }});
        int ended = 0;
        QObject::connect(&controller, &PingMonitorController::sessionEnded, [&] { ++ended; });
        controller.start(QStringLiteral("127.0.0.1"), listener.serverPort());
        EXPECT_TRUE(controller.isRunning());
        ASSERT_TRUE(testing::waitUntil(
            [&] { return controller.snapshot() && controller.snapshot()->attempts >= 3; }));
        EXPECT_EQ(controller.snapshot()->latest()->outcome, PingOutcome::connected);
        controller.stop();
        EXPECT_FALSE(controller.isRunning());
        EXPECT_FALSE(controller.snapshot()->running);
        EXPECT_EQ(ended, 1);
        const int attempts = controller.snapshot()->attempts;
        testing::waitUntil([] { return false; }, 100ms);
        EXPECT_LE(controller.snapshot()->attempts, attempts + 1) << "it kept probing";
        EXPECT_FALSE(controller.snapshot()->running);

        controller.start(QStringLiteral("127.0.0.1"), listener.serverPort());
        EXPECT_FALSE(controller.snapshot()) << "a new session starts with nothing";
        ASSERT_TRUE(testing::waitUntil([&] { return controller.snapshot().has_value(); }));
        EXPECT_EQ(controller.snapshot()->samples.first().seq, 1);
        controller.stop();
    }
    // A dropped attempt still ends on the engine thread (its connect answers within
    // microseconds here); let it, so that no frame is left when the thread stops.
    testing::waitUntil([] { return false; }, 200ms);
    engine.quit();
    engine.wait();
}

}  // namespace
}  // namespace tarvik
