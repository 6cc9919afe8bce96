#include "platform/linux/dbus_keep_awake.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// Whatever buses this machine has, engaging never fails and disengaging releases everything.
TEST(DBusKeepAwake, EngagesWithWhateverBusAnswersAndReleases) {
    DBusKeepAwake keepAwake;
    EXPECT_NO_THROW(keepAwake.engage());
    EXPECT_NO_THROW(keepAwake.engage());
    EXPECT_NO_THROW(keepAwake.disengage());
    EXPECT_FALSE(keepAwake.engaged());
}

}  // namespace
}  // namespace tarvik
