// The ping probe and monitor with real sockets between two network namespaces
// (in_ping_namespaces.sh): a listening port, a refusing one and one whose packets a firewall
// drops. Refuses to run anywhere else.
#include "support/wait.h"
#include "tools/connect_attempt.h"
#include "tools/ping_monitor.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QNetworkInterface>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const QString kLocal = QStringLiteral("10.213.78.1");
const QString kFar = QStringLiteral("10.213.78.2");
constexpr int kListening = 8080;
constexpr int kRefusing = 7;
constexpr int kDropped = 9;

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
            GTEST_FAIL() << "run through tests/tools/in_ping_namespaces.sh";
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

TEST_F(PingInNamespace, MonitorOnADroppedPortLosesEveryProbeBackToBack) {
    constexpr int kAttempts = 3;
    PingMonitorSettings settings;  // the program's: 1 s apart, 2 s time-out
    ASSERT_EQ(settings.interval, 1000ms);
    ASSERT_EQ(settings.probeTimeout, 2000ms);
    settings.clock = preciseScanClock();
    QList<milliseconds> pauses;
    settings.clock.sleep = [sleep = settings.clock.sleep, &pauses](milliseconds duration) {
        pauses.append(duration);
        return sleep(duration);
    };
    int probes = 0;
    settings.probe = [&probes](QString host, int port, milliseconds timeout) {
        ++probes;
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
    monitor.start();
    ASSERT_TRUE(testing::waitUntil([&] { return finished; }, 30s));

    // Each attempt took the whole 2 s, longer than the interval: the next began at once.
    EXPECT_TRUE(pauses.isEmpty()) << "paused " << pauses.size() << " times, first "
                                  << pauses.value(0).count() << " ms";
    EXPECT_EQ(probes, kAttempts);

    // One snapshot per attempt, then the final one.
    ASSERT_EQ(snapshots.size(), kAttempts + 1);
    for (int i = 0; i < kAttempts; ++i) {
        const PingSnapshot& s = snapshots.at(i);
        EXPECT_TRUE(s.running);
        EXPECT_EQ(s.attempts, i + 1);
        EXPECT_EQ(s.timeouts, i + 1);
        EXPECT_EQ(formatLossPercent(s.summary.lossPercent), QStringLiteral("100%")) << i;
    }
    const PingSnapshot& last = snapshots.last();
    EXPECT_FALSE(last.running);
    EXPECT_EQ(last.attempts, kAttempts);
    EXPECT_EQ(last.answered, 0);
    EXPECT_EQ(last.timeouts, kAttempts);
    EXPECT_EQ(last.errors, 0);
    ASSERT_EQ(last.samples.size(), kAttempts);
    for (int i = 0; i < kAttempts; ++i) {
        EXPECT_EQ(last.samples.at(i).seq, i + 1);
        EXPECT_EQ(last.samples.at(i).outcome, PingOutcome::timeout) << i;
        EXPECT_FALSE(last.samples.at(i).rttMs) << i;
    }
    EXPECT_EQ(last.summary.sent, kAttempts);
    EXPECT_EQ(last.summary.timeouts, kAttempts);
    EXPECT_FALSE(last.summary.meanMs);
    EXPECT_EQ(last.summary.lossPercent, 100.0);
    EXPECT_EQ(last.lossSinceStart(), 100.0);
    EXPECT_EQ(formatLossPercent(last.summary.lossPercent), QStringLiteral("100%"));
    EXPECT_EQ(lossHeadline(last.summary), QStringLiteral("3 of 3 probes got no answer."));
}

}  // namespace
}  // namespace tarvik
