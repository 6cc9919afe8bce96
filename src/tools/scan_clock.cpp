#include "tools/scan_clock.h"

#include <QCoroTimer>

namespace tarvik {

ScanClock steadyScanClock() {
    return ScanClock{
        [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        },
        [](std::chrono::milliseconds delay) -> QCoro::Task<> { co_await QCoro::sleepFor(delay); },
    };
}

}  // namespace tarvik
