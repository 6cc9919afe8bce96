#include "host/single_instance.h"

#include "support/private_session_bus.h"

#include <QDBusConnectionInterface>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using Role = SingleInstance::Role;

TEST(SingleInstance, ALaterStartAsksTheFirstToRaiseItsWindow) {
    testing::PrivateSessionBus bus;
    ASSERT_TRUE(bus.running());
    SingleInstance first(bus.connect("first"));
    QSignalSpy raised(&first, &SingleInstance::activationRequested);
    ASSERT_EQ(first.claim(), Role::first);

    SingleInstance second(bus.connect("second"));
    EXPECT_EQ(second.claim(), Role::second);
    EXPECT_EQ(raised.count(), 1);
    SingleInstance third(bus.connect("third"));
    EXPECT_EQ(third.claim(), Role::second);
    EXPECT_EQ(raised.count(), 2);
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheFirstHasEnded) {
    testing::PrivateSessionBus bus;
    {
        SingleInstance first(bus.connect("first"));
        ASSERT_EQ(first.claim(), Role::first);
    }
    SingleInstance next(bus.connect("next"));
    EXPECT_EQ(next.claim(), Role::first);
}

// Whatever holds the name without answering must not keep the user from opening the app.
TEST(SingleInstance, AnOwnerThatDoesNotAnswerLeavesTheStartAlone) {
    testing::PrivateSessionBus bus;
    QDBusConnection squatter = bus.connect("squatter");
    ASSERT_TRUE(squatter.registerService(QLatin1String(SingleInstance::kServiceName)));
    SingleInstance start(bus.connect("start"), 500ms);
    EXPECT_EQ(start.claim(), Role::alone);
}

TEST(SingleInstance, WithoutASessionBusEveryStartIsAlone) {
    SingleInstance start(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/tarvik-bus"), QStringLiteral("nowhere")));
    EXPECT_EQ(start.claim(), Role::alone);
}

}  // namespace
}  // namespace tarvik
