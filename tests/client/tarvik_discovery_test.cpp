#include "client/tarvik_discovery.h"

#include "support/fake_mdns.h"
#include "support/http_test_client.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using testing::FakeBrowse;
using testing::found;

// A discovery whose browse is a FakeBrowse the test drives.
struct DiscoveryFixture {
    DiscoveryFixture()
        : discovery([this](QString type) -> QCoro::Task<std::unique_ptr<MdnsBrowse>> {
              types.append(type);
              auto browse = std::make_unique<FakeBrowse>();
              current = browse.get();
              co_return browse;
          }) {}
    void start() {
        auto task = discovery.start();
        testing::waitUntil([&] { return discovery.browsing(); });
    }
    QStringList names() const {
        QStringList out;
        for (const auto& s : discovery.servers()) {
            out.append(s.name + '@' + s.host + ':' + QString::number(s.port));
        }
        return out;
    }
    QStringList types;
    FakeBrowse* current = nullptr;
    TarvikDiscovery discovery;
};

TEST(TarvikDiscovery, MapsDeduplicatesAndSortsWhatTheBrowserLists) {
    DiscoveryFixture f;
    f.start();
    ASSERT_NE(f.current, nullptr);
    EXPECT_EQ(f.types, QStringList{"_tarvik._tcp"});
    const QByteArray txt = encodeTxtRecord({{"name", "Attic"}, {"model", "linux"}});
    const QByteArray badModel = encodeTxtRecord({{"model", "\xff\xfe"}});
    f.current->publish({
        found("zeta", 52520, {{"192.168.1.9", false}}),
        found("Old name", 52520, {{"fe80::1", true}, {"192.168.1.7", false}}, txt),
        found("New name", 52520, {{"192.168.1.7", false}}),         // same host and port
        found("Unresolved", std::nullopt, {}),                      // no port yet
        found("Six", 52521, {{"fe80::2", true}}, {}, "six.local"),  // IPv6 only: host name
        found("", 52522, {{"10.0.0.3", false}}, txt),               // TXT name
        found("", 52523, {{"10.0.0.4", false}}),                    // no name at all
        found("Bad", 52524, {{"10.0.0.5", false}}, badModel),
        found("Nowhere", 52525, {}, {}, ""),  // no address, no host
    });
    EXPECT_EQ(f.names(), (QStringList{"Attic@10.0.0.3:52522", "Bad@10.0.0.5:52524",
                                      "Old name@192.168.1.7:52520", "Six@six.local:52521",
                                      "Tarvik Server@10.0.0.4:52523", "zeta@192.168.1.9:52520"}));
    const auto& servers = f.discovery.servers();
    EXPECT_EQ(servers[2].model, "linux");
    EXPECT_EQ(servers[1].model, "");
    EXPECT_EQ(servers[2].baseUrl(), "http://192.168.1.7:52520");

    // The unresolved one appears once resolved.
    auto list = f.current->found;
    list[3] = found("Unresolved", 52530, {{"10.0.0.9", false}});
    f.current->publish(list);
    EXPECT_TRUE(f.names().contains("Unresolved@10.0.0.9:52530"));
}

TEST(TarvikDiscovery, AnnouncedNamesAndModelsLoseTheirControlCharacters) {
    DiscoveryFixture f;
    f.start();
    ASSERT_NE(f.current, nullptr);
    const QByteArray txt =
        encodeTxtRecord({{"name", "Evil\x1b]0;title\x07"}, {"model", "li\x1b[2Jnux"}});
    f.current->publish({
        found("Den\x1b[2J\nfake", 52520, {{"10.0.0.1", false}}, txt),  // instance name wins
        found("", 52521, {{"10.0.0.2", false}}, txt),                  // TXT name
    });
    const QChar replaced = QChar::ReplacementCharacter;
    const auto& servers = f.discovery.servers();
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0].name, QStringLiteral("Den") + replaced + "[2J" + replaced + "fake");
    EXPECT_EQ(servers[1].name, QStringLiteral("Evil") + replaced + "]0;title" + replaced);
    EXPECT_EQ(servers[0].model, QStringLiteral("li") + replaced + "[2Jnux");
}

TEST(TarvikDiscovery, StartsOnceStopsQuietlyWhenIdleAndEmptiesOnStop) {
    DiscoveryFixture f;
    QSignalSpy spy(&f.discovery, &TarvikDiscovery::changed);
    auto idleStop = f.discovery.stop();
    testing::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(spy.count(), 0);

    auto first = f.discovery.start();
    auto second = f.discovery.start();
    testing::waitUntil([&] { return f.discovery.browsing(); });
    testing::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(f.types.size(), 1);
    f.current->publish({found("A", 52520, {{"10.0.0.1", false}})});
    EXPECT_EQ(f.discovery.servers().size(), 1);

    FakeBrowse* browse = f.current;
    const int before = spy.count();
    auto stop = f.discovery.stop();
    EXPECT_TRUE(testing::waitUntil([&] { return !f.discovery.browsing(); }));
    EXPECT_TRUE(f.discovery.servers().isEmpty());
    EXPECT_EQ(spy.count(), before + 1);
    Q_UNUSED(browse);
}

TEST(DiscoveredServer, EqualByHostAndPortOnly) {
    const DiscoveredServer a{"Den", "linux", "192.168.1.20", 52520};
    const DiscoveredServer b{"", "", "192.168.1.20", 52520};
    const DiscoveredServer c{"Den", "linux", "192.168.1.20", 52521};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(a.toString(),
              "DiscoveredServer(name: Den, model: linux, baseUrl: http://192.168.1.20:52520)");
}

TEST(DiscoveredServer, BaseUrlKeepsAnIpv6LiteralApartFromItsPort) {
    const struct {
        const char* host;
        const char* url;
    } cases[] = {
        {"192.168.1.20", "http://192.168.1.20:52520"},
        {"den.local", "http://den.local:52520"},
        {"::1", "http://[::1]:52520"},
        {"fd00::20", "http://[fd00::20]:52520"},
        {"[fd00::20]", "http://[fd00::20]:52520"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiscoveredServer({"", "", c.host, 52520}).baseUrl(), c.url) << c.host;
    }
}

}  // namespace
}  // namespace tarvik
