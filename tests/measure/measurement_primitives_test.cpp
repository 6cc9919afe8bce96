#include "measure/ping_stats.h"
#include "measure/throughput_meter.h"
#include "measure/upload_queue_limit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ThroughputMeter, RampUpExclusionAndRate) {
    const auto t0 = Clock::time_point{} + 1h;
    const struct {
        const char* name;
        std::vector<std::pair<std::chrono::microseconds, qint64>> chunks;  // offset, bytes
        std::chrono::microseconds readAt;
        double mbps;
    } cases[] = {
        {"nothing received", {}, 5s, 0.0},
        {"only ramp-up chunks", {{0s, 1000}, {1000ms, 1000}, {1499999us, 1000}}, 20s, 0.0},
        {"boundary chunk counts and starts the interval",
         {{0s, 999}, {1000ms, 999}, {1500ms, 12'500'000}},
         11500ms,
         10.4},
        {"read at the first counted instant", {{0s, 1}, {1500ms, 1000}}, 1500ms, 0.0},
        {"rate falls once traffic stops",
         {{0s, 1}, {1500ms, 6'250'000}, {6500ms, 6'250'000}},
         21500ms,
         5.2},
    };
    for (const auto& c : cases) {
        auto now = t0;
        ThroughputMeter meter(1500ms, 1.04, [&] { return now; });
        for (const auto& [offset, bytes] : c.chunks) {
            now = t0 + offset;
            meter.addBytes(bytes);
        }
        now = t0 + c.readAt;
        EXPECT_NEAR(meter.mbps(), c.mbps, 1e-9) << c.name;
        // Read later, over the same interval: the same figure.
        const auto readAt = now;
        now += 7s;
        EXPECT_NEAR(meter.mbpsUntil(readAt), c.mbps, 1e-9) << c.name;
    }
}

TEST(UploadQueueLimit, HoldsTwentyMillisecondsOfTheBodysRecentRate) {
    using std::chrono::microseconds;
    constexpr qint64 slice = 64 * 1024;
    const struct {
        const char* name;
        std::vector<std::pair<microseconds, int>> phases;  // gap between slices, how many
        int limit;
    } cases[] = {
        {"nothing handed yet", {}, UploadQueueLimit::kFloorBytes},
        {"a rate is taken only once 50 ms have passed",
         {{1000us, 49}},
         UploadQueueLimit::kFloorBytes},
        // 64 KiB every 2 ms: 32.768 MB/s, 20 ms of it
        {"a gigabit-class stream", {{2000us, 26}}, 655360},
        {"a slow stream keeps the floor", {{50000us, 4}}, UploadQueueLimit::kFloorBytes},
        {"a very fast stream stops at the ceiling",
         {{10us, 5001}},
         UploadQueueLimit::kCeilingBytes},
        {"the limit comes down when the stream slows",
         {{2000us, 26}, {40000us, 3}},
         UploadQueueLimit::kFloorBytes},
        {"and follows the last window, not the whole run", {{200us, 251}, {2000us, 26}}, 655360},
    };
    for (const auto& c : cases) {
        auto now = Clock::time_point{} + 1h;
        UploadQueueLimit limit([&] { return now; });
        bool first = true;
        for (const auto& [gap, count] : c.phases) {
            for (int i = 0; i < count; ++i) {
                if (!first) {
                    now += gap;
                }
                first = false;
                limit.handed(slice);
            }
        }
        EXPECT_NEAR(limit.bytes(), c.limit, c.limit * 0.01) << c.name;
    }
}

TEST(PingStats, PingJitterAndMeasuredJitter) {
    const struct {
        std::vector<double> samples;
        double ping;
        double jitter;
        std::optional<double> measured;
    } cases[] = {
        {{}, 0.0, 0.0, std::nullopt},          {{4.2}, 4.2, 0.0, std::nullopt},
        {{5.0, 7.0, 6.0}, 5.0, 1.5, 1.5},      {{3.0, 3.0}, 3.0, 0.0, 0.0},
        {{9.0, 1.0, 9.0, 1.0}, 1.0, 8.0, 8.0},
    };
    for (const auto& c : cases) {
        const PingStats stats(c.samples);
        EXPECT_DOUBLE_EQ(stats.pingMs(), c.ping);
        EXPECT_DOUBLE_EQ(stats.jitterMs(), c.jitter);
        EXPECT_EQ(stats.measuredJitterMs(), c.measured);
    }
}

// The cases the browser page's test reads too, so that page and app take jitter alike.
TEST(PingStats, JitterEverySampleOrWithoutLoneSpikes) {
    QFile file(QStringLiteral(TARVIK_SRC_DIR "/../tests/support/jitter_cases.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll())["cases"].toArray();
    ASSERT_GE(cases.size(), 5);
    for (const QJsonValue& c : cases) {
        SCOPED_TRACE(c["name"].toString().toStdString());
        std::vector<double> samples;
        for (const QJsonValue& sample : c["samples"].toArray()) {
            samples.push_back(sample.toDouble());
        }
        EXPECT_NEAR(PingStats(samples).jitterMs(), c["every"].toDouble(), 1e-6);
        const PingStats speedTest(samples, JitterRule::withoutLoneSpikes);
        EXPECT_NEAR(speedTest.jitterMs(), c["withoutLoneSpikes"].toDouble(), 1e-6);
        EXPECT_EQ(samples.size() - withoutLoneSpikes(samples).size(),
                  static_cast<size_t>(c["leftOut"].toInt()));
        // The ping is the smallest sample whatever the jitter leaves out.
        EXPECT_DOUBLE_EQ(speedTest.pingMs(), *std::min_element(samples.begin(), samples.end()));
    }
}

TEST(PingStats, FollowsTheOwnersList) {
    std::vector<double> samples;
    const PingStats stats(samples);
    samples.push_back(8.0);
    EXPECT_DOUBLE_EQ(stats.pingMs(), 8.0);
    samples.push_back(2.0);
    EXPECT_DOUBLE_EQ(stats.pingMs(), 2.0);
    EXPECT_DOUBLE_EQ(stats.jitterMs(), 6.0);
}

}  // namespace
}  // namespace tarvik
