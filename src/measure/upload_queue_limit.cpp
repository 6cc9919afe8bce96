#include "measure/upload_queue_limit.h"

#include <algorithm>

namespace tarvik {

UploadQueueLimit::UploadQueueLimit(Clock clock) : _clock(std::move(clock)) {}

void UploadQueueLimit::handed(qint64 bytes) {
    const auto now = _clock();
    if (!_windowStart) {
        _windowStart = now;  // the first slice starts the first window; it is not counted twice
        return;
    }
    _windowBytes += bytes;
    const auto elapsed = now - *_windowStart;
    if (elapsed < kRefresh) {
        return;
    }
    const double bytesPerSpan = static_cast<double>(_windowBytes) *
                                std::chrono::duration<double>(kSpan).count() /
                                std::chrono::duration<double>(elapsed).count();
    _limitBytes = static_cast<int>(std::clamp(bytesPerSpan, static_cast<double>(kFloorBytes),
                                              static_cast<double>(kCeilingBytes)));
    _windowStart = now;
    _windowBytes = 0;
}

}  // namespace tarvik
