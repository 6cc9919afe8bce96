#include "scan/mdns_name_browser.h"

#include "support/fake_mdns.h"
#include "support/http_test_client.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::FakeBrowse;
using testing::found;

TEST(FriendlyMdnsName, Table) {
    const struct {
        const char* instance;
        const char* fn;
        std::optional<QString> name;
    } cases[] = {
        {"8b0f7c1a-2f3e-4c5d-9e8f-0a1b2c3d4e5f", "Living Room TV",
         QStringLiteral("Living Room TV")},
        {"A1B2C3D4E5F6@Kitchen speaker", nullptr, QStringLiteral("Kitchen speaker")},
        {"A1B2C3D4E5F6@  ", nullptr, std::nullopt},
        {"8b0f7c1a-2f3e-4c5d-9e8f-0a1b2c3d4e5f", nullptr, std::nullopt},
        {"a1b2c3d4e5f", nullptr, QStringLiteral("a1b2c3d4e5f")},  // eleven: a name after all
        {"  Office printer  ", "   ", QStringLiteral("Office printer")},
        {"", nullptr, std::nullopt},
        // Names from the LAN are shown, never acted on, and cut to the identity field length.
        {"Printer\x1b[2J\nHall", nullptr, QStringLiteral("Printer\uFFFD[2J\uFFFDHall")},
        {"x", "TV\x07\u202Eevil", QStringLiteral("TV\uFFFD\uFFFDevil")},
        {"A1B2C3D4E5F6@Bad\x1b]0;title\x07", nullptr, QStringLiteral("Bad\uFFFD]0;title\uFFFD")},
        {"x", "0123456789012345678901234567890123456789012345678901234567890123456789",
         QStringLiteral("0123456789012345678901234567890123456789012345678901234567890123")},
    };
    for (const auto& c : cases) {
        QHash<QString, QString> txt;
        if (c.fn != nullptr) {
            txt.insert("fn", c.fn);
        }
        EXPECT_EQ(friendlyMdnsName(c.instance, txt), c.name) << c.instance;
    }
}

// A name browser whose browses are FakeBrowses, one per type, held by the test.
struct BrowserFixture {
    BrowserFixture(QStringList failing = {}, QStringList hanging = {})
        : browser(
              [this, failing, hanging](QString type) -> QCoro::Task<std::unique_ptr<MdnsBrowse>> {
                  started.append(type);
                  if (failing.contains(type)) {
                      throw std::runtime_error("no");
                  }
                  if (hanging.contains(type)) {
                      co_await gate.wait();
                      ++lateStarts;
                  }
                  auto b = std::make_unique<FakeBrowse>();
                  browses[type] = b.get();
                  co_return b;
              },
              MdnsNameBrowser::kDefaultServiceTypes, 100ms) {}
    static void run(QCoro::Task<> task) { ASSERT_TRUE(testing::finish(std::move(task))); }
    QStringList started;
    int lateStarts = 0;  // hung starts that came in after all
    QHash<QString, FakeBrowse*> browses;
    SignalFlag gate;
    MdnsNameBrowser browser;
};

TEST(MdnsNameBrowser, EarlierTypesWinAndOnlyIpv4AddressesCount) {
    BrowserFixture f;
    f.run(f.browser.start());
    EXPECT_TRUE(f.browser.anyStarted());
    EXPECT_EQ(f.started, MdnsNameBrowser::kDefaultServiceTypes);
    f.browses["_http._tcp"]->publish({found("Web UI", 80, {{"192.168.1.30", false}})});
    f.browses["_ipp._tcp"]->publish({found("Office printer", 631, {{"192.168.1.30", false}})});
    f.browses["_smb._tcp"]->publish({found("NAS", 445, {{"fe80::9", true}})});
    f.browses["_googlecast._tcp"]->publish(
        {found("8b0f7c1a-2f3e-4c5d-9e8f-0a1b2c3d4e5f", 8009, {{"192.168.1.40", false}},
               encodeTxtRecord({{"fn", "Living Room TV"}, {"bad", "\xff"}}))});
    EXPECT_EQ(f.browser.names(), (QHash<QString, QString>{{"192.168.1.30", "Office printer"},
                                                          {"192.168.1.40", "Living Room TV"}}));
}

TEST(MdnsNameBrowser, SkipsTypesThatFailOrHangAndStopsClean) {
    BrowserFixture f({"_airplay._tcp"}, {"_raop._tcp"});
    QSignalSpy spy(&f.browser, &MdnsNameBrowser::changed);
    f.run(f.browser.start());
    EXPECT_TRUE(f.browser.anyStarted());
    EXPECT_FALSE(f.browses.contains("_airplay._tcp"));
    EXPECT_FALSE(f.browses.contains("_raop._tcp"));
    EXPECT_TRUE(f.browses.contains("_hap._tcp"));
    f.run(f.browser.start());  // running: nothing new
    EXPECT_EQ(f.started.size(), 10);

    f.browses["_hap._tcp"]->publish({found("Lamp", 1, {{"192.168.1.50", false}})});
    EXPECT_EQ(f.browser.names().size(), 1);
    f.run(f.browser.stop());
    EXPECT_FALSE(f.browser.anyStarted());
    EXPECT_TRUE(f.browser.names().isEmpty());
    EXPECT_GE(spy.count(), 3);

    f.gate.raise();  // the hung start comes in late and is dropped
    ASSERT_TRUE(testing::waitUntil([&] { return f.lateStarts == 1; }));
    EXPECT_FALSE(f.browser.anyStarted());
    EXPECT_TRUE(f.browser.names().isEmpty());
    f.run(f.browser.start());
    EXPECT_EQ(f.started.size(), 20);  // every type again
}

TEST(MdnsNameBrowser, StartStopStartRunInOrder) {
    BrowserFixture f;
    auto a = f.browser.start();
    auto b = f.browser.stop();
    bool done = false;
    auto c = [](MdnsNameBrowser& browser, bool& d) -> QCoro::Task<> {
        co_await browser.start();
        d = true;
    }(f.browser, done);
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    EXPECT_TRUE(f.browser.anyStarted());
    EXPECT_EQ(f.started.size(), 20);
}

}  // namespace
}  // namespace tarvik
