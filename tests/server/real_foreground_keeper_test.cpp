#include "server/real_foreground_keeper.h"

#include "support/fake_platform.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using testing::CountingKeepAwake;

TEST(ForegroundKeeper, ReasonsAndKeepAwake) {
    ForegroundServiceState state;
    EXPECT_EQ(state.acquire(ForegroundReason::server), ForegroundAction::start);
    EXPECT_EQ(state.acquire(ForegroundReason::server), ForegroundAction::none);
    EXPECT_EQ(state.release(ForegroundReason::server), ForegroundAction::stop);
    EXPECT_EQ(state.release(ForegroundReason::server), ForegroundAction::none);
    EXPECT_TRUE(state.isEmpty());

    CountingKeepAwake keepAwake;
    RealForegroundKeeper keeper(ForegroundReason::server, state, keepAwake);
    keeper.engage();
    EXPECT_EQ(keepAwake.engaged, 1);
    EXPECT_FALSE(state.isEmpty());
    keeper.disengage();
    EXPECT_EQ(keepAwake.disengaged, 1);
    EXPECT_TRUE(state.isEmpty());
}

}  // namespace
}  // namespace tarvik
