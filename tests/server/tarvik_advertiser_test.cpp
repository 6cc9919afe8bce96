#include "server/tarvik_advertiser.h"

#include "support/fake_mdns.h"
#include "support/http_test_client.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using testing::FakeRegistrar;

TEST(TarvikAdvertiser, ServiceCarriesNameModelAndVersionAsUtf8) {
    const MdnsServiceInfo service = TarvikAdvertiser::buildService(QStringLiteral("Küche"), 52521);
    EXPECT_EQ(service.instanceName, QStringLiteral("Küche"));
    EXPECT_EQ(service.type, "_tarvik._tcp");
    EXPECT_EQ(service.port, 52521);
    EXPECT_EQ(service.txtRecord, QByteArray("\x0bname=K\xc3\xbc"
                                            "che"
                                            "\x0bmodel=linux"
                                            "\x09version=1"));
    EXPECT_EQ(txtValue(service.txtRecord, "name"), QByteArray("K\xc3\xbc"
                                                              "che"));
}

struct Outcome {
    bool done = false;
    bool failed = false;
};

QCoro::Task<> track(QCoro::Task<> task, Outcome& outcome) {
    try {
        co_await task;
    } catch (const std::exception&) {
        outcome.failed = true;
    }
    outcome.done = true;
}

TEST(TarvikAdvertiser, ConcurrentStartsShareOneRegistrationAndStopWaitsForIt) {
    FakeRegistrar registrar;
    SignalFlag gate;
    registrar.gate = &gate;
    TarvikAdvertiser advertiser(registrar.fn());
    Outcome a, b, stopped;
    auto first = track(advertiser.start("Den", 52520), a);
    auto second = track(advertiser.start("Den", 52520), b);
    auto stop = track(advertiser.stop(), stopped);
    EXPECT_FALSE(a.done || b.done || stopped.done);
    gate.raise();
    ASSERT_TRUE(testing::waitUntil([&] { return a.done && b.done && stopped.done; }));
    EXPECT_FALSE(a.failed || b.failed);
    EXPECT_EQ(registrar.registered.size(), 1);
    EXPECT_EQ(registrar.unregistered, 1);  // the stop unregistered what the start registered
    EXPECT_FALSE(advertiser.advertising());

    Outcome idle;
    auto idleStop = track(advertiser.stop(), idle);
    ASSERT_TRUE(testing::waitUntil([&] { return idle.done; }));
    EXPECT_EQ(registrar.unregistered, 1);
}

TEST(TarvikAdvertiser, StartWhileAdvertisingDoesNothingAndFailuresReachEveryCaller) {
    FakeRegistrar registrar;
    TarvikAdvertiser advertiser(registrar.fn());
    Outcome a, again;
    auto first = track(advertiser.start("Den", 52520), a);
    auto second = track(advertiser.start("Other", 52525), again);
    ASSERT_TRUE(testing::waitUntil([&] { return a.done && again.done; }));
    EXPECT_EQ(registrar.registered.size(), 1);
    EXPECT_TRUE(advertiser.advertising());

    FakeRegistrar failing;
    failing.fail = true;
    SignalFlag gate;
    failing.gate = &gate;
    TarvikAdvertiser broken(failing.fn());
    Outcome x, y;
    auto one = track(broken.start("Den", 1), x);
    auto two = track(broken.start("Den", 1), y);
    gate.raise();
    ASSERT_TRUE(testing::waitUntil([&] { return x.done && y.done; }));
    EXPECT_TRUE(x.failed);
    EXPECT_TRUE(y.failed);
    EXPECT_FALSE(broken.advertising());
}

}  // namespace
}  // namespace tarvik
