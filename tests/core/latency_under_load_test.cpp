#include "core/latency_under_load.h"

#include "net/errors.h"
#include "support/wait.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <cmath>
#include <coroutine>
#include <deque>
#include <ostream>
#include <stdexcept>

namespace tarvik {

void PrintTo(const LatencySample& sample, std::ostream* out) {
    *out << sample.toString().toStdString();
}

void PrintTo(const LatencyUnderLoadSummary& summary, std::ostream* out) {
    *out << summary.toString().toStdString();
}

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using Rtt = std::optional<microseconds>;

// Interval waits that end only when the test releases them.
class Gate {
public:
    LatencySampler::Wait wait() {
        return [this](std::chrono::milliseconds interval) {
            intervals.push_back(interval);
            return _pass(this);
        };
    }
    int waiting() const { return static_cast<int>(_waiters.size()); }
    // Resumes whatever waits now; a loop that waits again meanwhile stays for the next release.
    void release() {
        for (const std::coroutine_handle<> waiter : std::exchange(_waiters, {})) {
            waiter.resume();
        }
    }

    std::vector<std::chrono::milliseconds> intervals;

private:
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { gate->_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    static QCoro::Task<> _pass(Gate* gate) { co_await Awaiter{gate}; }

    std::vector<std::coroutine_handle<>> _waiters;
};

// Probes that stay in flight until the test settles them, oldest first.
class HandProbes {
public:
    LatencySampler::Probe probe() {
        return [this] {
            ++_started;
            return _run(this);
        };
    }
    int started() const { return _started; }
    int inFlight() const { return static_cast<int>(_inFlight.size()); }
    void answer(Rtt rtt) { _settle({rtt, false}); }
    void fail() { _settle({std::nullopt, true}); }

private:
    struct Outcome {
        Rtt rtt;
        bool fails = false;
    };
    struct Awaiter {
        HandProbes* probes;
        std::coroutine_handle<> waiter;
        Outcome outcome;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            waiter = handle;
            probes->_inFlight.push_back(this);
        }
        Outcome await_resume() const { return outcome; }
    };
    static QCoro::Task<Rtt> _run(HandProbes* probes) {
        const Outcome outcome = co_await Awaiter{probes};
        if (outcome.fails) {
            throw std::runtime_error("probe failed");
        }
        co_return outcome.rtt;
    }
    void _settle(Outcome outcome) {
        ASSERT_FALSE(_inFlight.empty());
        Awaiter* oldest = _inFlight.front();
        _inFlight.pop_front();
        oldest->outcome = outcome;
        oldest->waiter.resume();
    }

    int _started = 0;
    std::deque<Awaiter*> _inFlight;
};

std::string stateErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const StateError& error) {
        return error.what();
    }
    return "(no StateError)";
}

class LatencySamplerTest : public ::testing::Test {
protected:
    void TearDown() override {
        sampler.reset();
        // Lets every loop find out it is outdated and end.
        while (waits.waiting() > 0 || probes.inFlight() > 0) {
            waits.release();
            while (probes.inFlight() > 0) {
                probes.answer(std::nullopt);
            }
        }
    }

    // One round of the loop: the interval passes, then the probe answers.
    void round(Rtt rtt) {
        waits.release();
        probes.answer(rtt);
    }

    Gate waits;
    HandProbes probes;
    std::unique_ptr<LatencySampler> sampler =
        std::make_unique<LatencySampler>(probes.probe(), 250ms, waits.wait());
};

TEST_F(LatencySamplerTest, RecordsEachSampleWithItsPhaseInTheOrderProbesFinish) {
    EXPECT_EQ(sampler->phase(), std::nullopt);
    sampler->startPhase(LoadPhase::idle);
    EXPECT_EQ(sampler->phase(), LoadPhase::idle);
    // The loop waits before its first probe.
    EXPECT_EQ(waits.waiting(), 1);
    EXPECT_EQ(probes.started(), 0);
    round(10ms);
    round(30ms);
    sampler->stopPhase();
    EXPECT_EQ(sampler->phase(), std::nullopt);
    // The outdated loop ends after its wait without probing.
    waits.release();
    EXPECT_EQ(waits.waiting(), 0);
    EXPECT_EQ(probes.started(), 2);

    sampler->startPhase(LoadPhase::download);
    round(80ms);
    sampler->stopPhase();
    sampler->startPhase(LoadPhase::upload);
    round(50ms);
    round(microseconds(45'500));
    sampler->stopPhase();

    const std::vector<LatencySample> expected{{10ms, LoadPhase::idle},
                                              {30ms, LoadPhase::idle},
                                              {80ms, LoadPhase::download},
                                              {50ms, LoadPhase::upload},
                                              {microseconds(45'500), LoadPhase::upload}};
    EXPECT_EQ(sampler->samples(), expected);
    EXPECT_EQ(sampler->summary(), LatencyUnderLoad::summarize(expected));
    EXPECT_EQ(sampler->summary().bloat, 60.0);
    // One wait before every probe, each of the given interval.
    EXPECT_EQ(waits.intervals, std::vector(8, 250ms));
}

TEST_F(LatencySamplerTest, AProbeThatFinishesAfterStopPhaseIsDropped) {
    sampler->startPhase(LoadPhase::download);
    waits.release();
    ASSERT_EQ(probes.inFlight(), 1);
    sampler->stopPhase();
    probes.answer(40ms);
    EXPECT_TRUE(sampler->samples().empty());
    // The loop ended instead of waiting for another round.
    EXPECT_EQ(waits.waiting(), 0);
}

TEST_F(LatencySamplerTest, AnOldProbeStillInFlightDoesNotRecordUnderTheNextPhase) {
    sampler->startPhase(LoadPhase::idle);
    waits.release();
    sampler->stopPhase();
    sampler->startPhase(LoadPhase::download);
    waits.release();
    ASSERT_EQ(probes.inFlight(), 2);
    probes.answer(7ms);  // the idle loop's
    probes.answer(9ms);  // the download loop's
    EXPECT_EQ(sampler->samples(), (std::vector<LatencySample>{{9ms, LoadPhase::download}}));
    EXPECT_EQ(waits.waiting(), 1);
}

TEST_F(LatencySamplerTest, AFailingOrEmptyProbeLeavesNoSampleAndTheLoopGoesOn) {
    sampler->startPhase(LoadPhase::idle);
    waits.release();
    probes.fail();
    EXPECT_EQ(waits.waiting(), 1);
    round(std::nullopt);
    EXPECT_EQ(waits.waiting(), 1);
    EXPECT_TRUE(sampler->samples().empty());
    round(12ms);
    EXPECT_EQ(sampler->samples(), (std::vector<LatencySample>{{12ms, LoadPhase::idle}}));
    EXPECT_EQ(probes.started(), 3);
}

TEST_F(LatencySamplerTest, StateErrorsCarryTheirMessages) {
    for (const LoadPhase phase : {LoadPhase::idle, LoadPhase::download, LoadPhase::upload}) {
        sampler->startPhase(phase);
        EXPECT_EQ(stateErrorOf([&] { sampler->startPhase(LoadPhase::upload); }),
                  "LatencySampler is already sampling " + loadPhaseName(phase).toStdString() +
                      "; call stopPhase() first");
        EXPECT_EQ(sampler->phase(), phase);
        sampler->stopPhase();
    }
    // Three loops, one per successful start; the refused starts added none.
    EXPECT_EQ(waits.waiting(), 3);

    sampler->dispose();
    EXPECT_EQ(stateErrorOf([&] { sampler->startPhase(LoadPhase::idle); }),
              "LatencySampler.startPhase after dispose");
    EXPECT_EQ(sampler->phase(), std::nullopt);
}

TEST_F(LatencySamplerTest, StopPhaseWithoutAPhaseDoesNothingAndAStartMayFollowAStopAtOnce) {
    sampler->stopPhase();
    EXPECT_EQ(sampler->phase(), std::nullopt);
    EXPECT_EQ(waits.waiting(), 0);

    sampler->startPhase(LoadPhase::idle);
    sampler->stopPhase();
    sampler->stopPhase();
    sampler->startPhase(LoadPhase::download);
    EXPECT_EQ(sampler->phase(), LoadPhase::download);
    // Both loops resume; only the download loop probes.
    waits.release();
    ASSERT_EQ(probes.inFlight(), 1);
    probes.answer(5ms);
    EXPECT_EQ(sampler->samples(), (std::vector<LatencySample>{{5ms, LoadPhase::download}}));
}

TEST_F(LatencySamplerTest, SamplesStayReadableAfterDispose) {
    sampler->startPhase(LoadPhase::idle);
    round(20ms);
    sampler->stopPhase();
    sampler->startPhase(LoadPhase::download);
    round(80ms);
    waits.release();
    ASSERT_EQ(probes.inFlight(), 1);

    sampler->dispose();
    probes.answer(90ms);
    sampler->stopPhase();
    sampler->dispose();

    EXPECT_EQ(sampler->phase(), std::nullopt);
    const std::vector<LatencySample> expected{{20ms, LoadPhase::idle}, {80ms, LoadPhase::download}};
    EXPECT_EQ(sampler->samples(), expected);
    EXPECT_EQ(sampler->summary().bloat, 60.0);
    EXPECT_EQ(waits.waiting(), 0);
}

// Destroys the sampler once `reachPoint` has brought its loop to a wait or a probe, then lets
// the loop go on: it must end without probing again and let go of everything it shared.
void destroyWhileLoopIsSuspended(const std::function<void(Gate&, HandProbes&)>& reachPoint,
                                 const std::function<void(Gate&, HandProbes&)>& resume) {
    Gate waits;
    HandProbes probes;
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> shared = token;
    auto sampler = std::make_unique<LatencySampler>(
        [probe = probes.probe(), token = std::move(token)] { return probe(); }, 300ms,
        waits.wait());
    sampler->startPhase(LoadPhase::idle);
    reachPoint(waits, probes);
    const int started = probes.started();

    sampler.reset();
    EXPECT_FALSE(shared.expired()) << "the suspended loop keeps what it shares";
    resume(waits, probes);

    EXPECT_TRUE(shared.expired()) << "the loop did not end";
    EXPECT_EQ(probes.started(), started);
    EXPECT_EQ(waits.waiting(), 0);
    EXPECT_EQ(probes.inFlight(), 0);
}

TEST(LatencySamplerLifetime, DestroyingTheSamplerWhileItsLoopWaitsIsSafe) {
    destroyWhileLoopIsSuspended([](Gate&, HandProbes&) {},
                                [](Gate& waits, HandProbes&) { waits.release(); });
}

TEST(LatencySamplerLifetime, DestroyingTheSamplerWhileAProbeIsInFlightIsSafe) {
    destroyWhileLoopIsSuspended([](Gate& waits, HandProbes&) { waits.release(); },
                                [](Gate&, HandProbes& probes) { probes.answer(15ms); });
}

QCoro::Task<Rtt> threeMs() {
    co_return 3ms;
}

TEST(LatencySamplerLifetime, TheDefaultWaitIsATimerOnTheEventLoop) {
    LatencySampler sampler([] { return threeMs(); }, 1ms);
    sampler.startPhase(LoadPhase::upload);
    // Nothing happens until the event loop turns.
    EXPECT_TRUE(sampler.samples().empty());
    ASSERT_TRUE(testing::waitUntil([&] { return sampler.samples().size() >= 2; }));
    sampler.dispose();
    const std::vector<LatencySample> samples = sampler.samples();
    EXPECT_EQ(samples[0], (LatencySample{3ms, LoadPhase::upload}));
    EXPECT_EQ(samples[1], (LatencySample{3ms, LoadPhase::upload}));
}

std::vector<LatencySample> samplesOf(LoadPhase phase, std::initializer_list<double> ms) {
    std::vector<LatencySample> samples;
    for (const double value : ms) {
        samples.push_back({microseconds(std::llround(value * 1'000)), phase});
    }
    return samples;
}

std::vector<LatencySample> joined(std::initializer_list<std::vector<LatencySample>> groups) {
    std::vector<LatencySample> all;
    for (const auto& group : groups) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

TEST(LatencySummary, MedianPerPhase) {
    const struct {
        std::vector<LatencySample> samples;
        LoadPhase phase;
        std::optional<double> median;
    } cases[] = {
        {samplesOf(LoadPhase::idle, {10, 30, 20}), LoadPhase::idle, 20.0},
        {samplesOf(LoadPhase::idle, {10, 20, 30, 40}), LoadPhase::idle, 25.0},
        {samplesOf(LoadPhase::idle, {40, 10, 30, 20}), LoadPhase::idle, 25.0},
        {samplesOf(LoadPhase::idle, {12.345}), LoadPhase::idle, 12.345},
        {samplesOf(LoadPhase::idle, {10, 20}), LoadPhase::download, std::nullopt},
        {{}, LoadPhase::upload, std::nullopt},
        // Only the asked phase counts.
        {joined({samplesOf(LoadPhase::upload, {10, 500}), samplesOf(LoadPhase::download, {70}),
                 samplesOf(LoadPhase::upload, {30})}),
         LoadPhase::upload, 30.0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(LatencyUnderLoad::_median(cases[i].samples, cases[i].phase), cases[i].median)
            << "case " << i;
    }
}

TEST(LatencySummary, BloatIsTheWorseLoadedMedianAboveIdle) {
    using G = BufferbloatGrade;
    using P = LoadPhase;
    const auto idle = [](auto... ms) { return samplesOf(P::idle, {double(ms)...}); };
    const auto down = [](auto... ms) { return samplesOf(P::download, {double(ms)...}); };
    const auto up = [](auto... ms) { return samplesOf(P::upload, {double(ms)...}); };
    const struct {
        std::vector<LatencySample> samples;
        LatencyUnderLoadSummary expected;
    } cases[] = {
        {joined({idle(20), down(80), up(50)}), {20.0, 80.0, 50.0, 60.0, P::download, G::c}},
        // A tie goes to the download.
        {joined({idle(20), down(50), up(50)}), {20.0, 50.0, 50.0, 30.0, P::download, G::b}},
        {joined({idle(10), down(40), up(41)}), {10.0, 40.0, 41.0, 31.0, P::upload, G::b}},
        {joined({idle(20), up(45)}), {20.0, {}, 45.0, 25.0, P::upload, G::a}},
        {joined({idle(30), down(25)}), {30.0, 25.0, {}, -5.0, P::download, G::a}},
        // Without idle samples no bloat; without loaded samples no worse phase either.
        {joined({down(80), up(90)}), {{}, 80.0, 90.0, {}, P::upload, {}}},
        {idle(20, 22), {21.0, {}, {}, {}, {}, {}}},
        {{}, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(LatencyUnderLoad::summarize(cases[i].samples), cases[i].expected) << "case " << i;
    }
}

TEST(LatencySummary, GradeBoundaries) {
    const struct {
        double bloatMs;
        const char* letter;
    } cases[] = {
        {-5, "A"},     {0, "A"},   {29.999, "A"},  {30, "B"},  {59.999, "B"}, {60, "C"},
        {99.999, "C"}, {100, "D"}, {199.999, "D"}, {200, "F"}, {5000, "F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gradeLetter(gradeForBloat(c.bloatMs)), QString::fromLatin1(c.letter))
            << c.bloatMs;
    }
}

TEST(LatencySummary, TextFormsShowAbsentValuesAsNull) {
    EXPECT_EQ(LatencySample({microseconds(12'345), LoadPhase::download}).toString().toStdString(),
              "LatencySample(12.345ms, download)");
    const struct {
        LatencyUnderLoadSummary summary;
        const char* text;
    } cases[] = {
        {{20.0, 80.0, 52.5, 60.0, LoadPhase::download, BufferbloatGrade::c},
         "LatencyUnderLoadSummary(idle: 20, download: 80, upload: 52.5, bloat: 60, grade: C)"},
        {{.download = 80.0, .bloat = -5.0, .grade = BufferbloatGrade::a},
         "LatencyUnderLoadSummary(idle: null, download: 80, upload: null, bloat: -5, grade: A)"},
        {{},
         "LatencyUnderLoadSummary(idle: null, download: null, upload: null, bloat: null, grade: "
         "null)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.summary.toString().toStdString(), c.text);
    }
}

}  // namespace
}  // namespace tarvik
