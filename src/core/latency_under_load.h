#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

// The load on the link while a latency sample was taken, in the order a test applies it.
enum class LoadPhase { idle, download, upload };
QString loadPhaseName(LoadPhase phase);

// One probe's round trip, labelled with the load it was taken under.
struct LatencySample {
    std::chrono::microseconds rtt;
    LoadPhase phase;

    QString toString() const;
    bool operator==(const LatencySample&) const = default;
};

// Grade of the latency added under load; shown as "A", "B", "C", "D" or "F" (there is no E).
enum class BufferbloatGrade { a, b, c, d, f };
QString gradeLetter(BufferbloatGrade grade);
// A below 30 ms added, B below 60, C below 100, D below 200, F from 200 (negative is A).
BufferbloatGrade gradeForBloat(double bloatMs);

// Median round trip per load phase (ms), the latency the worse load added, and its grade.
struct LatencyUnderLoadSummary {
    std::optional<double> idle;
    std::optional<double> download;
    std::optional<double> upload;
    std::optional<double> bloat;  // may be negative
    std::optional<LoadPhase> worstPhase;
    std::optional<BufferbloatGrade> grade;  // present exactly when bloat is

    QString toString() const;
    bool operator==(const LatencyUnderLoadSummary&) const = default;
};

struct LatencyUnderLoad {
    static LatencyUnderLoadSummary summarize(const std::vector<LatencySample>& samples);
    // Median RTT in ms of the samples taken under `phase`; none without such samples.
    static std::optional<double> _median(const std::vector<LatencySample>& samples,
                                         LoadPhase phase);
};

// Keeps one latency probe going in the background and labels each sample with the load phase it
// was started and finished in. The caller drives the phases in order (idle, download, upload),
// stopping each before starting the next, then disposes the sampler; samples stay readable.
// A probe that finishes after its phase ended is dropped: every sampling loop carries the
// generation it was started for and records only while that generation is current.
// Lives on one thread; its loops run on that thread's event loop.
class LatencySampler {
public:
    // One round trip: its duration, nothing, or a failure (counted as nothing). The probe
    // carries its own time limit.
    using Probe = std::function<QCoro::Task<std::optional<std::chrono::microseconds>>()>;
    // Suspends for the given time; a plain timer unless replaced (tests drive it by hand).
    using Wait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    explicit LatencySampler(Probe probe,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(300),
                            Wait wait = {});
    ~LatencySampler();  // disposes: a loop still waiting never records
    LatencySampler(const LatencySampler&) = delete;
    LatencySampler& operator=(const LatencySampler&) = delete;

    // Throws StateError "LatencySampler.startPhase after dispose" after dispose(), and
    // "LatencySampler is already sampling <phase>; call stopPhase() first" while sampling.
    void startPhase(LoadPhase phase);
    // Does nothing when no phase is being sampled.
    void stopPhase();
    void dispose();

    std::optional<LoadPhase> phase() const;
    // Copies, in the order their probes finished.
    std::vector<LatencySample> samples() const;
    LatencyUnderLoadSummary summary() const;

private:
    struct State;  // shared with the loops, which may outlive the sampler by one wait or probe
    static QCoro::Task<> _loop(std::shared_ptr<State> state, LoadPhase phase, quint64 generation);

    std::shared_ptr<State> _state;
};

}  // namespace tarvik
