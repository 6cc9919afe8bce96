#include "core/responsiveness.h"
#include "core/latency_wording.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvik {
namespace {

using std::chrono::microseconds;

std::vector<LatencySample> samplesOf(LoadPhase phase, std::vector<double> ms) {
    std::vector<LatencySample> samples;
    for (const double value : ms) {
        samples.push_back({microseconds(std::llround(value * 1'000)), phase});
    }
    return samples;
}

std::vector<LatencySample> joined(std::vector<LatencySample> a,
                                  const std::vector<LatencySample>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Twenty values: 1 ms nineteen times and one far slower, which the trimmed mean leaves out.
std::vector<double> nineteenOnesAnd(double slowest) {
    std::vector<double> ms(19, 1.0);
    ms.push_back(slowest);
    return ms;
}

TEST(Responsiveness, RoundTripsPerMinuteFromTheLoadedProbes) {
    using P = LoadPhase;
    const struct {
        const char* what;
        std::vector<LatencySample> samples;
        std::optional<double> rpm;
    } cases[] = {
        {"one loaded probe of 60 ms", samplesOf(P::download, {60}), 1000.0},
        {"download and upload count together",
         joined(samplesOf(P::download, {10, 20}), samplesOf(P::upload, {30})), 3000.0},
        {"idle probes never count",
         joined(samplesOf(P::idle, {1, 1, 1}), samplesOf(P::upload, {100})), 600.0},
        {"under twenty probes keep all, the slowest too", samplesOf(P::download, {10, 10, 250}),
         60'000.0 / 90},
        {"from twenty probes the slowest 5 % go", samplesOf(P::download, nineteenOnesAnd(5000)),
         60'000.0},
        {"forty probes drop their two slowest",
         joined(samplesOf(P::download, nineteenOnesAnd(900)),
                samplesOf(P::upload, nineteenOnesAnd(800))),
         60'000.0},
        {"a deep queue: 250 ms under load", samplesOf(P::upload, {250, 250, 250, 250}), 240.0},
        {"only idle probes: not measured", samplesOf(P::idle, {2, 3}), std::nullopt},
        {"no probes at all", {}, std::nullopt},
        {"round trips of 0 cannot make a figure", samplesOf(P::download, {0, 0}), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> rpm = responsivenessRpm(c.samples);
        ASSERT_EQ(rpm.has_value(), c.rpm.has_value()) << c.what;
        if (rpm) {
            EXPECT_NEAR(*rpm, *c.rpm, 1e-6) << c.what;
        }
    }
}

TEST(Responsiveness, TrimmedMeanKeepsAllButTheSlowestTwentieth) {
    EXPECT_EQ(trimmedMeanMs({}), std::nullopt);
    EXPECT_DOUBLE_EQ(*trimmedMeanMs({4, 2}), 3);
    std::vector<double> twentyOne(20, 2.0);
    twentyOne.insert(twentyOne.begin(), 1000.0);  // order does not matter
    EXPECT_DOUBLE_EQ(*trimmedMeanMs(twentyOne), 2);
}

TEST(Responsiveness, ShownAsAWholeNumberOfRoundTripsPerMinute) {
    EXPECT_EQ(rpmText(1234.4), QStringLiteral("1,234 RPM"));
    EXPECT_EQ(rpmText(239.6), QStringLiteral("240 RPM"));
    EXPECT_EQ(rpmText(std::nullopt), std::nullopt);
    EXPECT_EQ(rpmText(std::nan("")), std::nullopt);
}

}  // namespace
}  // namespace tarvik
