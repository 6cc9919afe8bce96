// Every LAN message both ends exchange, written by one end and read by the other.

#include "platform/mdns.h"
#include "protocol/measurement.h"
#include "protocol/service_announcement.h"
#include "protocol/wire_json.h"

#include <QThread>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// `levels` arrays opened and closed around `inner`.
QByteArray nested(int levels, const QByteArray& inner = "1") {
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

const QString kReplaced(QChar::ReplacementCharacter);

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

TEST(WireMessages, ServiceAnnouncementNamesLoseTheirControlsAndExcessLength) {
    const QByteArray txt = encodeTxtRecord({{"name", QByteArray("Evil\x1b[2J\nBank\x00!", 15)},
                                            {"model", QByteArray(200, 'm')},
                                            {"version", "1\xe2\x80\xae"}});
    const ServiceAnnouncement read = ServiceAnnouncement::decode(txt);
    EXPECT_EQ(read.name, "Evil" + kReplaced + "[2J" + kReplaced + "Bank" + kReplaced + "!");
    EXPECT_EQ(read.model, QString(64, u'm'));
    EXPECT_EQ(read.version, "1" + kReplaced);
}

TEST(WireMessages, WireJsonRefusesDeepNestingAndOversizedMessages) {
    const struct {
        const char* what;
        QByteArray body;
        bool accepted;
    } cases[] = {
        {"flat object", R"({"a":1})", true},
        {"nested to the limit", nested(kMaxWireJsonDepth), true},
        {"one level deeper", nested(kMaxWireJsonDepth + 1), false},
        {"deep inside an object", "{\"a\":" + nested(kMaxWireJsonDepth) + "}", false},
        {"100,000 levels", nested(100'000), false},
        {"at the size cap", "\"" + QByteArray(kMaxWireJsonBytes - 2, 'x') + "\"", true},
        {"one byte over", "\"" + QByteArray(kMaxWireJsonBytes - 1, 'x') + "\"", false},
        {"not JSON", "{\"a\":", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseWireJson(c.body).has_value(), c.accepted) << c.what;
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

std::string infoFailure(const QByteArray& body) {
    try {
        parseServerInfo(body);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(read)";
}

TEST(WireMessages, ServerInfoRefusesContainersAndDeepNestingWithoutTurningThemIntoText) {
    const std::string notObject = "FormatException: the server's info answer is not a JSON object";
    const struct {
        const char* what;
        QByteArray body;
        std::string failure;
    } cases[] = {
        {"100,000 levels", "{\"name\":" + nested(100'000) + "}", notObject},
        {"over 64 KiB", "{\"name\":\"" + QByteArray(kMaxWireJsonBytes, 'n') + "\"}", notObject},
        {"name an array", R"({"name":[1]})",
         "FormatException: the server's info answer has a container as \"name\""},
        {"model an object", R"({"name":"A","model":{}})",
         "FormatException: the server's info answer has a container as \"model\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(infoFailure(c.body), c.failure) << c.what;
    }
}

// Reads the deep fixtures on a thread with a 256 KiB stack: a reader that recursed once per
// level (printing a container as text does) would overflow it and take the test down.
TEST(WireMessages, DeepMessagesAreRefusedOnASmallStack) {
    const QByteArray figures = R"("dl_mbps":1,"ul_mbps":2,"ping_ms":3,"jitter_ms":4)";
    QString resultError;
    std::string infoError;
    std::unique_ptr<QThread> reader(QThread::create([&] {
        const auto posted =
            parseTestResult("{\"device_name\":" + nested(30'000) + "," + figures + "}", {});
        if (const auto* refusal = std::get_if<ResultRefusal>(&posted)) {
            resultError = refusal->error;
        }
        infoError = infoFailure("{\"name\":" + nested(30'000) + "}");
    }));
    reader->setStackSize(256 * 1024);
    reader->start();
    ASSERT_TRUE(reader->wait(QDeadlineTimer(20'000)));
    EXPECT_EQ(resultError, "invalid json");
    EXPECT_EQ(infoError, "FormatException: the server's info answer is not a JSON object");
}

TEST(WireMessages, ServerInfoKeepsScalarsAsTextCutAndWithoutControls) {
    const ServerIdentity read = parseServerInfo(
        R"({"name":"Den\u001b]0;owned\u0007\n\u0000x","model":42,"network_type":true})");
    EXPECT_EQ(read.name, "Den" + kReplaced + "]0;owned" + kReplaced + kReplaced + kReplaced + "x");
    EXPECT_EQ(read.model, "42");
    EXPECT_EQ(read.networkType, "true");

    // The body cap allows names far longer than any server sends: the fields are cut.
    const ServerIdentity longName =
        parseServerInfo("{\"name\":\"" + QByteArray(60'000, 'n') + "\"}");
    EXPECT_EQ(longName.name, QString(kMaxIdentityFieldLength, u'n'));
    // ... never between the two halves of a surrogate pair.
    const ServerIdentity emoji =
        parseServerInfo("{\"name\":\"" + QByteArray(63, 'a') + "\xf0\x9f\x98\x80\"}");
    EXPECT_EQ(emoji.name, QString(63, u'a'));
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

// Device ids travel in /api/info ("id", after the members older peers know), the TXT record
// ("id") and a posted result ("device_id"); each is optional, and anything that is not an id
// reads as none rather than refusing the message.
TEST(WireMessages, DeviceIdsAreOptionalEverywhereAndOnlyIdsAreKept) {
    const QString id = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    ServerIdentity identity{QStringLiteral("Den"), QStringLiteral("linux"), QStringLiteral("wifi")};
    identity.id = id;
    const QByteArray info = serverInfoJson(identity, false);
    EXPECT_EQ(info, QByteArray(R"({"name":"Den","model":"linux","network_type":"wifi",)"
                               R"("version":"1","same_host":false,"id":")") +
                        id.toLatin1() + "\"}");
    EXPECT_EQ(parseServerInfo(info).id, id);

    TestResultRecord sent{QStringLiteral("Laptop"), 1,           2, 3, 4,
                          QStringLiteral("app"),    std::nullopt};
    sent.deviceId = id;
    const QByteArray posted = testResultJson(sent);
    EXPECT_TRUE(posted.endsWith(R"("client_kind":"app","device_id":")" + id.toLatin1() + "\"}"));
    EXPECT_EQ(std::get<TestResultRecord>(parseTestResult(posted, std::nullopt)).deviceId, id);

    const QByteArray txt = ServiceAnnouncement::encode(QStringLiteral("Den"), "linux", id);
    EXPECT_EQ(ServiceAnnouncement::decode(txt).id, id);
    EXPECT_EQ(ServiceAnnouncement::decode(ServiceAnnouncement::encode("Den", "linux")).id,
              std::nullopt);

    const QByteArray figures = R"("dl_mbps":1,"ul_mbps":2,"ping_ms":3,"jitter_ms":4)";
    const struct {
        const char* value;  // as JSON
        std::optional<QString> kept;
    } cases[] = {
        {"\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\"", id},  // read in one spelling
        {"\"not-an-id\"", std::nullopt},
        {"\"7c9e6679-7425-40de-944b-e07fc1f90ae7\\u001b\"", std::nullopt},
        {"42", std::nullopt},
        {"null", std::nullopt},
        {"{\"a\":1}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto result = parseTestResult(
            R"({"device_name":"B",)" + figures + R"(,"device_id":)" + c.value + "}", std::nullopt);
        ASSERT_TRUE(std::holds_alternative<TestResultRecord>(result));  // never refused for it
        EXPECT_EQ(std::get<TestResultRecord>(result).deviceId, c.kept);
        EXPECT_EQ(parseServerInfo(R"({"name":"Den","id":)" + QByteArray(c.value) + "}").id, c.kept);
    }
    // Older peers and browsers send none.
    EXPECT_EQ(std::get<TestResultRecord>(
                  parseTestResult("{\"device_name\":\"B\"," + figures + "}", std::nullopt))
                  .deviceId,
              std::nullopt);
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
        // A container is never turned into text, however small.
        {"{\"device_name\":[\"A\"]," + figures + "}", "invalid device_name"},
        {"{\"device_name\":{\"a\":1}," + figures + "}", "invalid device_name"},
        // 60 KB nested 30,000 deep: refused by the parse, before any member is looked at.
        {"{\"device_name\":" + nested(30'000) + "," + figures + "}", "invalid json"},
    };
    for (const auto& c : cases) {
        const auto read = parseTestResult(c.body, std::nullopt);
        ASSERT_TRUE(std::holds_alternative<ResultRefusal>(read)) << c.body.toStdString();
        EXPECT_EQ(std::get<ResultRefusal>(read).error, QString::fromLatin1(c.error))
            << c.body.toStdString();
    }
}

TEST(WireMessages, PostedNamesKeepNumbersAsTextAndLoseTheirControls) {
    const QByteArray figures = R"("dl_mbps":1,"ul_mbps":2,"ping_ms":3,"jitter_ms":4)";
    const struct {
        QByteArray name;
        QString read;
    } cases[] = {
        {"42", "42"},
        {"1.5", "1.5"},
        {R"("  Laptop ")", "Laptop"},
        {R"("\n Evil\u001b[2J\u001b]0;title\u0007\nResult from Bank\u0000 ")",
         "Evil" + kReplaced + "[2J" + kReplaced + "]0;title" + kReplaced + kReplaced +
             "Result from Bank" + kReplaced},
        {R"("A\u009b2J\u202e")", "A" + kReplaced + "2J" + kReplaced},
    };
    for (const auto& c : cases) {
        const auto read =
            parseTestResult("{\"device_name\":" + c.name + "," + figures + "}", std::nullopt);
        ASSERT_TRUE(std::holds_alternative<TestResultRecord>(read)) << c.name.toStdString();
        EXPECT_EQ(std::get<TestResultRecord>(read).deviceName, c.read) << c.name.toStdString();
    }
}

}  // namespace
}  // namespace tarvik
