#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvik {

// How many bytes an upload's socket may keep queued unsent (TCP_NOTSENT_LOWAT).
//
// Upload bytes count when they are handed over, so the queue must stay short for that moment to
// stay close to the moment they leave. Too short a queue starves a fast link instead: each
// refill waits for the sending thread to wake, and on a sub-millisecond path a late wake-up
// (a few milliseconds on a busy or virtual machine) leaves the link idle. So the limit holds a
// fixed span of the body's own recent rate: a slow upload keeps the floor, a gigabit one keeps
// enough to ride out a late wake-up, and what is still queued when the measuring window closes
// is at most that span of the run (0.2% of a 12 s window), most of it offset by the queue that
// was already there when counting began.
class UploadQueueLimit {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kFloorBytes = 32 * 1024;
    static constexpr int kCeilingBytes = 4 * 1024 * 1024;
    // The span of the recent rate kept queued, and how often the rate is taken.
    static constexpr std::chrono::milliseconds kSpan{20};
    static constexpr std::chrono::milliseconds kRefresh{50};

    explicit UploadQueueLimit(Clock clock = std::chrono::steady_clock::now);

    // Notes `bytes` handed to the body just now.
    void handed(qint64 bytes);
    int bytes() const { return _limitBytes; }

private:
    Clock _clock;
    std::optional<std::chrono::steady_clock::time_point> _windowStart;
    qint64 _windowBytes = 0;
    int _limitBytes = kFloorBytes;
};

}  // namespace tarvik
