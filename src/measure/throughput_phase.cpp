#include "measure/throughput_phase.h"

#include "measure/metered_upload_request.h"
#include "net/http_client.h"

#include <QObject>
#include <QRandomGenerator64>
#include <QTimer>

#include <algorithm>

namespace tarvik {

namespace {

constexpr qsizetype kPayloadBytes = 1024 * 1024;
constexpr qsizetype kSliceBytes = 64 * 1024;

}  // namespace

ThroughputPhase::ThroughputPhase(Timing timing, Cancelled cancelled)
    : _timing(timing),
      _cancelled(std::move(cancelled)),
      _meter(timing.grace, timing.overheadFactor),
      _deadline(Clock::now() + timing.grace + timing.window),
      _halfSpan((timing.grace + timing.window) / 2),
      _startedAt(Clock::now()),
      _lastProgress(Clock::now()) {}

QCoro::Task<> ThroughputPhase::run(std::vector<QCoro::Task<>> workers, Report report) {
    _startedAt = Clock::now();
    QTimer watchdog;
    watchdog.setInterval(_timing.tickInterval);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (_tick(report) == Tick::stopped) {
            watchdog.stop();
        }
    });
    watchdog.start();
    for (auto& worker : workers) {
        co_await worker;
    }
    watchdog.stop();
}

QByteArray ThroughputPhase::randomUploadPayload() {
    QByteArray payload(kPayloadBytes, Qt::Uninitialized);
    QRandomGenerator64 generator(QRandomGenerator::system()->generate64());
    generator.fillRange(reinterpret_cast<quint64*>(payload.data()),
                        static_cast<qsizetype>(kPayloadBytes / sizeof(quint64)));
    return payload;
}

std::function<std::optional<QByteArrayView>()> ThroughputPhase::uploadBody(
    const QByteArray& payload, qint64* sent) {
    return [this, &payload, sent, startedAt = Clock::now(),
            offset = qsizetype(0)]() mutable -> std::optional<QByteArrayView> {
        if (keepGoing()) {
            if (offset + kSliceBytes > payload.size()) {
                offset = 0;
            }
            const QByteArrayView slice(payload.constData() + offset, kSliceBytes);
            addBytes(kSliceBytes);
            if (sent != nullptr) {
                *sent += kSliceBytes;
            }
            offset += kSliceBytes;
            return slice;
        }
        if (!_stopped && !_cancelled() && Clock::now() - startedAt >= _halfSpan) {
            sustainedUpload = true;
        }
        return std::nullopt;
    };
}

double ThroughputPhase::mbpsAtDeadline() const {
    return _meter.mbpsUntil(std::min(Clock::now(), _deadline));
}

bool ThroughputPhase::keepGoing() const {
    return Clock::now() < _deadline && !_stopped && !_cancelled();
}

void ThroughputPhase::addBytes(qint64 bytes) {
    _meter.addBytes(bytes);
    _bytesMoved += bytes;
    _lastProgress = Clock::now();
}

ThroughputPhase::Tick ThroughputPhase::_tick(const Report& report) {
    if (_cancelled()) {
        _stop();
        return Tick::stopped;
    }
    const auto now = Clock::now();
    const bool watchStall = !(_timing.ignoreStallAfterDeadline && now >= _deadline);
    if (watchStall && now - _lastProgress > _timing.stallTimeout) {
        _stalled = true;
        _stop();
        return Tick::stopped;
    }
    using std::chrono::milliseconds;
    const auto span = std::chrono::duration_cast<milliseconds>(_timing.grace + _timing.window);
    const auto elapsed = std::chrono::duration_cast<milliseconds>(now - _startedAt);
    const double fraction =
        span.count() == 0
            ? 1.0
            : std::clamp(static_cast<double>(elapsed.count()) / span.count(), 0.0, 1.0);
    report(_meter.mbps(), fraction);
    return Tick::running;
}

void ThroughputPhase::_stop() {
    _stopped = true;
    // Copies: completing a signal or aborting an exchange may untrack it at once.
    for (const auto& signal : std::set(_pendingAborts)) {
        signal->complete();
    }
    for (HttpExchange* exchange : std::set(_exchanges)) {
        exchange->abort();
    }
}

}  // namespace tarvik
