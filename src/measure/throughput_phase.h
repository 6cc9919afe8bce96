#pragma once

#include "measure/throughput_meter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tarvik {

class AbortSignal;
class HttpExchange;

// One throughput phase as every runner measures it: parallel workers pour bytes into one meter
// until the deadline (ramp-up plus window), while a watchdog every `tickInterval` reports
// progress, stops the phase when the listener cancels, and calls it stalled when no byte has
// moved for the stall time-out. Stopping cuts every request in flight, so no worker waits out a
// time-out. The workers, what they request and how a finished phase is judged stay with the
// runner; the phase keeps the facts they need for that. Lives in the frame of the coroutine
// that runs it, on one thread.
class ThroughputPhase {
public:
    using Clock = std::chrono::steady_clock;

    struct Timing {
        std::chrono::milliseconds grace;   // ramp-up left out of the figure
        std::chrono::milliseconds window;  // measured time after the ramp-up
        std::chrono::milliseconds stallTimeout;
        std::chrono::milliseconds tickInterval = std::chrono::milliseconds(100);
        double overheadFactor = 1.04;
        // After the deadline the watchdog stops watching for a stall (an upload's last
        // request may take a while to be answered).
        bool ignoreStallAfterDeadline = false;
    };

    // `report(mbps, fraction)` is called on every tick; `cancelled()` is asked on every tick.
    using Report = std::function<void(double mbps, double fraction)>;
    using Cancelled = std::function<bool()>;

    ThroughputPhase(Timing timing, Cancelled cancelled);

    // 1 MiB of pseudo-random bytes, made once per upload phase; bodies hand out views into it.
    static QByteArray randomUploadPayload();

    // Runs the workers to their end with the watchdog ticking meanwhile.
    QCoro::Task<> run(std::vector<QCoro::Task<>> workers, Report report);

    // For the workers: whether to start or go on with a request.
    bool keepGoing() const;
    // Bytes that crossed the wire; they also count as progress for the stall rule.
    void addBytes(qint64 bytes);
    // Requests in flight, cut when the phase stops.
    void track(const std::shared_ptr<AbortSignal>& signal) { _pendingAborts.insert(signal); }
    void untrack(const std::shared_ptr<AbortSignal>& signal) { _pendingAborts.erase(signal); }
    void track(HttpExchange* exchange) { _exchanges.insert(exchange); }
    void untrack(HttpExchange* exchange) { _exchanges.erase(exchange); }

    // One upload request's body: 64 KiB views into `payload`, round and round, while the phase
    // keeps going; each slice counts as moved (and into `*sent` when given). A body that ends on
    // the deadline after running for half the phase or more marks `sustainedUpload`. `payload`
    // (and `sent`) must outlive the body.
    std::function<std::optional<QByteArrayView>()> uploadBody(const QByteArray& payload,
                                                              qint64* sent = nullptr);

    double mbps() const { return _meter.mbps(); }
    // The rate over the measuring window only: time spent after the deadline waiting for the
    // last answers does not dilute it.
    double mbpsAtDeadline() const;
    // Every byte given to addBytes, ramp-up included.
    qint64 bytesMoved() const { return _bytesMoved; }
    Clock::time_point deadline() const { return _deadline; }
    // Half of ramp-up plus window: an upload body that ran this long was a sustained one.
    Clock::duration halfSpan() const { return _halfSpan; }
    bool stopped() const { return _stopped; }
    bool stalled() const { return _stalled; }

    // What the workers saw, for the runner's verdict on the finished phase.
    int completedRequests = 0;
    bool sawNon200 = false;
    bool sustainedUpload = false;
    std::exception_ptr lastError;

private:
    enum class Tick { running, stopped };
    Tick _tick(const Report& report);
    void _stop();

    const Timing _timing;
    const Cancelled _cancelled;
    ThroughputMeter _meter;
    const Clock::time_point _deadline;
    const Clock::duration _halfSpan;
    Clock::time_point _startedAt;
    Clock::time_point _lastProgress;
    bool _stopped = false;
    bool _stalled = false;
    qint64 _bytesMoved = 0;
    std::set<std::shared_ptr<AbortSignal>> _pendingAborts;
    std::set<HttpExchange*> _exchanges;
};

}  // namespace tarvik
