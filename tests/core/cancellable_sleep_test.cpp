#include "core/cancellable_sleep.h"
#include "core/signal_flag.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

QCoro::Task<> sleepThenMark(QPointer<SignalFlag> cancel, std::chrono::milliseconds duration,
                            bool* ended) {
    co_await sleepUnlessRaised(cancel, duration);
    *ended = true;
}

TEST(SleepUnlessRaised, EndsWithItsTimerOrAtOnceWhenItsFlagIsRaisedOrGone) {
    enum class End { timer, raise, raisedBefore, flagDeleted };
    for (const End end : {End::timer, End::raise, End::raisedBefore, End::flagDeleted}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto flag = std::make_unique<SignalFlag>();
        if (end == End::raisedBefore) {
            flag->raise();
        }
        bool ended = false;
        const auto duration = end == End::timer ? 20ms : std::chrono::milliseconds(1h);
        sleepThenMark(flag.get(), duration, &ended);
        EXPECT_EQ(ended, end == End::raisedBefore);  // nothing else ends without the loop
        if (end == End::raise) {
            flag->raise();
        } else if (end == End::flagDeleted) {
            flag.reset();
        }
        EXPECT_TRUE(testing::waitUntil([&] { return ended; }, 2s));  // not after the hour
    }
}

TEST(SleepUnlessRaised, AWaitLongerThanATimerHoldsIsNotCutShort) {
    // 2^32 ms + 300 ms: cut to a timer's 32 bits it would end after 300 ms.
    const auto duration = std::chrono::milliseconds((qint64(1) << 32) + 300);
    SignalFlag flag;
    bool ended = false;
    sleepThenMark(&flag, duration, &ended);
    EXPECT_FALSE(testing::waitUntil([&] { return ended; }, 1500ms));
    flag.raise();
    EXPECT_TRUE(testing::waitUntil([&] { return ended; }, 2s));
}

}  // namespace
}  // namespace tarvik
