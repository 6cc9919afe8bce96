#include "core/latency_under_load.h"

#include "core/cancellable_sleep.h"
#include "core/signal_flag.h"
#include "net/errors.h"

#include <QCoroTimer>
#include <QLocale>

#include <algorithm>

namespace tarvik {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

QString msText(double ms) {
    return QString::number(ms, 'f', QLocale::FloatingPointShortest);
}

QString optionalMsText(const std::optional<double>& ms) {
    return ms ? msText(*ms) : QStringLiteral("null");
}

double toMs(microseconds rtt) {
    return static_cast<double>(rtt.count()) / 1'000;
}

// One probe; a failure counts as no round trip.
QCoro::Task<std::optional<microseconds>> probeOnce(const LatencySampler::Probe& probe) {
    try {
        co_return co_await probe();
    } catch (...) {
        co_return std::nullopt;
    }
}

// False when the wait itself failed: the loop then has nothing left to pace it and ends.
QCoro::Task<bool> waitOnce(const LatencySampler::Wait& wait, milliseconds interval) {
    try {
        co_await wait(interval);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

}  // namespace

QString loadPhaseName(LoadPhase phase) {
    switch (phase) {
        case LoadPhase::idle:
            return QStringLiteral("idle");
        case LoadPhase::download:
            return QStringLiteral("download");
        case LoadPhase::upload:
            return QStringLiteral("upload");
    }
    return {};
}

QString LatencySample::toString() const {
    return QStringLiteral("LatencySample(") + msText(toMs(rtt)) + QStringLiteral("ms, ") +
           loadPhaseName(phase) + u')';
}

QString gradeLetter(BufferbloatGrade grade) {
    switch (grade) {
        case BufferbloatGrade::a:
            return QStringLiteral("A");
        case BufferbloatGrade::b:
            return QStringLiteral("B");
        case BufferbloatGrade::c:
            return QStringLiteral("C");
        case BufferbloatGrade::d:
            return QStringLiteral("D");
        case BufferbloatGrade::f:
            return QStringLiteral("F");
    }
    return {};
}

BufferbloatGrade gradeForBloat(double bloatMs) {
    if (bloatMs < 30) {
        return BufferbloatGrade::a;
    }
    if (bloatMs < 60) {
        return BufferbloatGrade::b;
    }
    if (bloatMs < 100) {
        return BufferbloatGrade::c;
    }
    if (bloatMs < 200) {
        return BufferbloatGrade::d;
    }
    return BufferbloatGrade::f;
}

QString LatencyUnderLoadSummary::toString() const {
    return QStringLiteral("LatencyUnderLoadSummary(idle: ") + optionalMsText(idle) +
           QStringLiteral(", download: ") + optionalMsText(download) +
           QStringLiteral(", upload: ") + optionalMsText(upload) + QStringLiteral(", bloat: ") +
           optionalMsText(bloat) + QStringLiteral(", grade: ") +
           (grade ? gradeLetter(*grade) : QStringLiteral("null")) + u')';
}

LatencyUnderLoadSummary LatencyUnderLoad::summarize(const std::vector<LatencySample>& samples) {
    LatencyUnderLoadSummary summary{
        .idle = _median(samples, LoadPhase::idle),
        .download = _median(samples, LoadPhase::download),
        .upload = _median(samples, LoadPhase::upload),
    };
    std::optional<double> worse;
    if (summary.download) {
        worse = summary.download;
        summary.worstPhase = LoadPhase::download;
    }
    // On a tie the download stays the worse one.
    if (summary.upload && (!summary.download || *summary.upload > *summary.download)) {
        worse = summary.upload;
        summary.worstPhase = LoadPhase::upload;
    }
    if (worse && summary.idle) {
        summary.bloat = *worse - *summary.idle;
        summary.grade = gradeForBloat(*summary.bloat);
    }
    return summary;
}

std::optional<double> LatencyUnderLoad::_median(const std::vector<LatencySample>& samples,
                                                LoadPhase phase) {
    std::vector<double> ms;
    for (const LatencySample& sample : samples) {
        if (sample.phase == phase) {
            ms.push_back(toMs(sample.rtt));
        }
    }
    if (ms.empty()) {
        return std::nullopt;
    }
    std::sort(ms.begin(), ms.end());
    const size_t middle = ms.size() / 2;
    return ms.size() % 2 == 1 ? ms[middle] : (ms[middle - 1] + ms[middle]) / 2;
}

struct LatencySampler::State {
    Probe probe;
    Wait wait;
    milliseconds interval;
    std::vector<LatencySample> samples;
    std::optional<LoadPhase> phase;
    // Only the loop started for the current generation may record.
    quint64 generation = 0;
    bool disposed = false;
    std::unique_ptr<SignalFlag> wakeOnDispose;  // raised by dispose, ends the default pause
};

LatencySampler::LatencySampler(Probe probe, milliseconds interval, Wait wait)
    : _state(std::make_shared<State>()) {
    _state->probe = std::move(probe);
    _state->wakeOnDispose = std::make_unique<SignalFlag>();
    // Dispose ends the pause at once: no loop waits out an interval after its sampler is gone.
    _state->wait = wait ? std::move(wait)
                        : Wait([flag = QPointer<SignalFlag>(_state->wakeOnDispose.get())](
                                   milliseconds pause) { return sleepUnlessRaised(flag, pause); });
    _state->interval = interval;
}

LatencySampler::~LatencySampler() {
    dispose();
}

void LatencySampler::startPhase(LoadPhase phase) {
    if (_state->disposed) {
        throw StateError(QStringLiteral("LatencySampler.startPhase after dispose"));
    }
    if (_state->phase) {
        throw StateError(QStringLiteral("LatencySampler is already sampling ") +
                         loadPhaseName(*_state->phase) +
                         QStringLiteral("; call stopPhase() first"));
    }
    _state->phase = phase;
    ++_state->generation;
    // Detached: the loop keeps the state alive and ends at its next check once outdated.
    _loop(_state, phase, _state->generation);
}

void LatencySampler::stopPhase() {
    if (!_state->phase) {
        return;
    }
    _state->phase.reset();
    ++_state->generation;
}

void LatencySampler::dispose() {
    stopPhase();
    _state->disposed = true;
    ++_state->generation;
    _state->wakeOnDispose->raise();
}

std::optional<LoadPhase> LatencySampler::phase() const {
    return _state->phase;
}

std::vector<LatencySample> LatencySampler::samples() const {
    return _state->samples;
}

LatencyUnderLoadSummary LatencySampler::summary() const {
    return LatencyUnderLoad::summarize(_state->samples);
}

QCoro::Task<> LatencySampler::_loop(std::shared_ptr<State> state, LoadPhase phase,
                                    quint64 generation) {
    const auto current = [&state, generation] { return state->generation == generation; };
    while (current()) {
        if (!co_await waitOnce(state->wait, state->interval) || !current()) {
            co_return;
        }
        const std::optional<microseconds> rtt = co_await probeOnce(state->probe);
        if (!current()) {
            co_return;
        }
        if (rtt) {
            state->samples.push_back({*rtt, phase});
        }
    }
}

}  // namespace tarvik
