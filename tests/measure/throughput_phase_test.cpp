#include "measure/throughput_phase.h"

#include "measure/metered_upload_request.h"
#include "support/wait.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

ThroughputPhase::Timing shortTiming(bool ignoreStallAfterDeadline = false) {
    return {.grace = 0ms,
            .window = 400ms,
            .stallTimeout = 150ms,
            .tickInterval = 20ms,
            .overheadFactor = 1.0,
            .ignoreStallAfterDeadline = ignoreStallAfterDeadline};
}

// A worker that moves `bytesPerStep` every 10 ms for as long as the phase wants it to (none: a
// worker whose requests hang).
QCoro::Task<> worker(ThroughputPhase& phase, qint64 bytesPerStep) {
    while (phase.keepGoing()) {
        if (bytesPerStep > 0) {
            phase.addBytes(bytesPerStep);
        }
        co_await QCoro::sleepFor(10ms);
    }
}

struct Reports {
    int count = 0;
    double lastFraction = -1;
    bool fractionsRise = true;
    ThroughputPhase::Report fn() {
        return [this](double, double fraction) {
            fractionsRise = fractionsRise && fraction >= lastFraction && fraction <= 1.0;
            lastFraction = fraction;
            ++count;
        };
    }
};

TEST(ThroughputPhase, WorkersRunToTheDeadlineWithProgressOnEveryTick) {
    ThroughputPhase phase(shortTiming(), [] { return false; });
    Reports reports;
    std::vector<QCoro::Task<>> workers;
    workers.push_back(worker(phase, 12'500));
    workers.push_back(worker(phase, 12'500));
    ASSERT_TRUE(testing::finish(phase.run(std::move(workers), reports.fn()), 5s));
    EXPECT_FALSE(phase.stalled());
    EXPECT_FALSE(phase.stopped());
    EXPECT_GE(reports.count, 5);
    EXPECT_TRUE(reports.fractionsRise);
    EXPECT_GT(reports.lastFraction, 0.5);
    // 2 × 12.5 kB every 10 ms is 20 Mbit/s, less what sleeping late costs.
    EXPECT_GT(phase.mbps(), 5);
    EXPECT_LT(phase.mbps(), 21);
}

TEST(ThroughputPhase, NoBytesForTheStallTimeOutStopsThePhaseAndCutsWhatIsInFlight) {
    ThroughputPhase phase(shortTiming(), [] { return false; });
    auto inFlight = std::make_shared<AbortSignal>();
    phase.track(inFlight);
    std::vector<QCoro::Task<>> workers;
    workers.push_back(worker(phase, 0));
    ASSERT_TRUE(testing::finish(phase.run(std::move(workers), [](double, double) {}), 5s));
    EXPECT_TRUE(phase.stalled());
    EXPECT_TRUE(phase.stopped());
    EXPECT_TRUE(inFlight->isCompleted());
}

TEST(ThroughputPhase, ACancelStopsThePhaseWithoutCallingItStalled) {
    bool cancelled = false;
    ThroughputPhase phase(shortTiming(), [&cancelled] { return cancelled; });
    auto inFlight = std::make_shared<AbortSignal>();
    phase.track(inFlight);
    auto untracked = std::make_shared<AbortSignal>();
    phase.track(untracked);
    phase.untrack(untracked);
    std::vector<QCoro::Task<>> workers;
    workers.push_back(worker(phase, 1000));
    QTimer::singleShot(60ms, [&cancelled] { cancelled = true; });
    ASSERT_TRUE(testing::finish(phase.run(std::move(workers), [](double, double) {}), 5s));
    EXPECT_TRUE(phase.stopped());
    EXPECT_FALSE(phase.stalled());
    EXPECT_TRUE(inFlight->isCompleted());
    EXPECT_FALSE(untracked->isCompleted());
}

TEST(ThroughputPhase, AfterTheDeadlineAnUploadIsNotCalledStalled) {
    for (const bool ignore : {true, false}) {
        ThroughputPhase phase(shortTiming(ignore), [] { return false; });
        // The last request is still being answered long after the deadline.
        const auto lingering = [](ThroughputPhase& p) -> QCoro::Task<> {
            while (p.keepGoing()) {
                p.addBytes(1000);
                co_await QCoro::sleepFor(10ms);
            }
            co_await QCoro::sleepFor(400ms);
        };
        std::vector<QCoro::Task<>> workers;
        workers.push_back(lingering(phase));
        ASSERT_TRUE(testing::finish(phase.run(std::move(workers), [](double, double) {}), 5s));
        EXPECT_EQ(phase.stalled(), !ignore) << ignore;
        if (ignore) {
            // The 400 ms wait for the answer is not transfer time: over the 400 ms window the
            // rate read at the deadline is about twice the rate read after the wait.
            EXPECT_GT(phase.mbpsAtDeadline(), 1.6 * phase.mbps());
            EXPECT_GT(phase.bytesMoved(), 0);
        }
    }
}

}  // namespace
}  // namespace tarvik
