// Every LAN message both ends exchange, written by one end and read by the other.

#include "platform/mdns.h"
#include "protocol/measurement.h"
#include "protocol/service_announcement.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(WireMessages, ServiceAnnouncementRoundTrips) {
    const QByteArray txt = ServiceAnnouncement::encode(QStringLiteral("Küche \u2603"), "linux");
    const ServiceAnnouncement read = ServiceAnnouncement::decode(txt);
    EXPECT_EQ(read.name, QStringLiteral("Küche \u2603"));
    EXPECT_EQ(read.model, QStringLiteral("linux"));
    EXPECT_EQ(read.version, QString::fromLatin1(kProtocolVersion));
}

TEST(WireMessages, ServiceAnnouncementReadsWhatIsThereAndDropsWhatIsBroken) {
    struct Case {
        const char* what;
        std::optional<QByteArray> txt;
        std::optional<QString> name;
        std::optional<QString> model;
    };
    const Case cases[] = {
        {"no record", std::nullopt, std::nullopt, std::nullopt},
        {"empty record", QByteArray(), std::nullopt, std::nullopt},
        {"model only", encodeTxtRecord({{"model", "macos"}}), std::nullopt, "macos"},
        {"name not UTF-8", encodeTxtRecord({{"name", "\xff\xfe"}, {"model", "linux"}}),
         std::nullopt, "linux"},
        {"empty name", encodeTxtRecord({{"name", ""}}), QString(""), std::nullopt},
    };
    for (const Case& c : cases) {
        const ServiceAnnouncement read = ServiceAnnouncement::decode(c.txt);
        EXPECT_EQ(read.name, c.name) << c.what;
        EXPECT_EQ(read.model, c.model) << c.what;
    }
}

TEST(WireMessages, ServerInfoRoundTripsInWireOrder) {
    const ServerIdentity identity{QStringLiteral("Office \"Mac\""), QStringLiteral("macos"),
                                  QStringLiteral("wifi")};
    const QByteArray json = serverInfoJson(identity, true);
    EXPECT_EQ(json, QByteArray(R"({"name":"Office \"Mac\"","model":"macos",)"
                               R"("network_type":"wifi","version":"1","same_host":true})"));
    const ServerIdentity read = parseServerInfo(json);
    EXPECT_EQ(read.name, identity.name);
    EXPECT_EQ(read.model, identity.model);
    EXPECT_EQ(read.networkType, identity.networkType);
}

TEST(WireMessages, ServerInfoMissingMembersReadEmptyAndNonObjectsAreRefused) {
    const ServerIdentity sparse = parseServerInfo(R"({"name":"Fake","model":null})");
    EXPECT_EQ(sparse.name, "Fake");
    EXPECT_TRUE(sparse.model.isEmpty());
    EXPECT_TRUE(sparse.networkType.isEmpty());
    for (const char* body : {"", "not json", "[1,2]", "\"text\"", "{\"name\":"}) {
        EXPECT_THROW(parseServerInfo(body), std::runtime_error) << body;
    }
}

TEST(WireMessages, PostedResultRoundTrips) {
    const TestResultRecord sent{QStringLiteral("Laptop"), 941.25,      900, 0.5, 3.25,
                                QStringLiteral("app"),    std::nullopt};
    const auto read = parseTestResult(testResultJson(sent), QStringLiteral("10.0.0.7"));
    ASSERT_TRUE(std::holds_alternative<TestResultRecord>(read));
    const auto& record = std::get<TestResultRecord>(read);
    EXPECT_EQ(record.deviceName, sent.deviceName);
    EXPECT_EQ(record.dlMbps, sent.dlMbps);
    EXPECT_EQ(record.ulMbps, sent.ulMbps);
    EXPECT_EQ(record.pingMs, sent.pingMs);
    EXPECT_EQ(record.jitterMs, sent.jitterMs);
    EXPECT_EQ(record.clientKind, sent.clientKind);
    EXPECT_EQ(record.peerIp, QStringLiteral("10.0.0.7"));
}

TEST(WireMessages, MalformedPostedResultsAreRefusedWithTheFirstFailingCheck) {
    const QByteArray figures = R"("dl_mbps":1,"ul_mbps":2,"ping_ms":3,"jitter_ms":4)";
    const struct {
        QByteArray body;
        const char* error;
    } cases[] = {
        {"[]", "invalid json"},
        {"{\"device_name\":", "invalid json"},
        {"{" + figures + "}", "invalid device_name"},
        {"{\"device_name\":\"   \"," + figures + "}", "invalid device_name"},
        {"{\"device_name\":\"" + QByteArray(65, 'x') + "\"," + figures + "}",
         "invalid device_name"},
        {R"({"device_name":"A","dl_mbps":-1,"ul_mbps":2,"ping_ms":3,"jitter_ms":4})",
         "invalid dl_mbps"},
        {R"({"device_name":"A","dl_mbps":1,"ul_mbps":"2","ping_ms":3,"jitter_ms":4})",
         "invalid ul_mbps"},
        {R"({"device_name":"A","dl_mbps":1,"ul_mbps":2,"ping_ms":3})", "invalid jitter_ms"},
    };
    for (const auto& c : cases) {
        const auto read = parseTestResult(c.body, std::nullopt);
        ASSERT_TRUE(std::holds_alternative<ResultRefusal>(read)) << c.body.toStdString();
        EXPECT_EQ(std::get<ResultRefusal>(read).error, QString::fromLatin1(c.error))
            << c.body.toStdString();
    }
}

}  // namespace
}  // namespace tarvik
