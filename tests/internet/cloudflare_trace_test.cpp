#include "internet/cloudflare_trace.h"

#include "internet/internet_disclosure.h"
#include "net/http_client.h"
#include "support/http_test_client.h"
#include "support/scripted_server.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <ostream>

namespace tarvik {

void PrintTo(const CloudflareTrace& trace, std::ostream* out) {
    *out << trace.toString().toStdString();
}

namespace {

using testing::ScriptedReply;
using testing::ScriptedRequest;
using testing::ScriptedServer;

const QByteArray kTraceBody =
    "fl=1f1\nh=example\nip=203.0.113.7\nts=1.0\ncolo=AMS\nhttp=http/1.1\n";
const CloudflareTrace kTrace{QStringLiteral("203.0.113.7"), QStringLiteral("AMS")};

TEST(CloudflareTraceParse, KeepsTheLastUsablePairOfEachKey) {
    const struct {
        const char* body;
        std::optional<CloudflareTrace> expected;
    } cases[] = {
        {"ip=203.0.113.7\r\ncolo=AMS\r\n", kTrace},
        {"  IP = 203.0.113.7 \n\tColo=AMS", kTrace},
        {"ip=198.51.100.1\nip=203.0.113.7\ncolo=AMS\n", kTrace},
        // Only the first "=" separates key and value.
        {"colo=AMS=1", CloudflareTrace{std::nullopt, "AMS=1"}},
        // Lines starting with "=" or with nothing after it are ignored.
        {"=AMS\nip=203.0.113.7\ncolo=\n", CloudflareTrace{"203.0.113.7", std::nullopt}},
        {"ip=203.0.113.7\nip=\n", CloudflareTrace{"203.0.113.7", std::nullopt}},
        // Usable pairs, none of them ours: a record with nothing in it.
        {"fl=1f1\nh=example\n", CloudflareTrace{}},
        // Nothing usable at all.
        {"no pairs here\njust text\n", std::nullopt},
        {"=AMS\ncolo=\n\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseCloudflareTrace(QString::fromUtf8(c.body)), c.expected) << c.body;
    }
}

TEST(CloudflareTraceParse, AddressAndTextForm) {
    EXPECT_EQ(cloudflareTraceUri(QStringLiteral("http://127.0.0.1:8080")).toStdString(),
              "http://127.0.0.1:8080/cdn-cgi/trace");
    EXPECT_EQ(cloudflareTraceUri(), QStringLiteral("https://") + speedTestServiceHost() +
                                        QStringLiteral("/cdn-cgi/trace"));
    EXPECT_EQ(kTrace.toString().toStdString(), "CloudflareTrace(ip: 203.0.113.7, colo: AMS)");
    EXPECT_EQ(CloudflareTrace{.colo = "AMS"}.toString().toStdString(),
              "CloudflareTrace(ip: null, colo: AMS)");
}

// A trace server that answers `status` and `body`; a request to /silent is never answered.
ScriptedServer::Script traceScript(int status, QByteArray body) {
    return [status, body](const ScriptedRequest& request) {
        if (request.path == "/silent") {
            return ScriptedReply{.kind = ScriptedReply::Kind::silent};
        }
        return ScriptedReply{.status = status, .body = body};
    };
}

std::optional<CloudflareTrace> fetch(HttpClient& client, const QString& origin) {
    return QCoro::waitFor(fetchCloudflareTrace(client, origin));
}

TEST(CloudflareTraceFetch, ParsesATraceAndLeavesTheClientOpen) {
    ScriptedServer server(traceScript(200, kTraceBody));
    HttpClient client;
    // Closing the client would abort this exchange.
    const auto other = client.start({.url = server.baseUrl() + "/silent"});

    EXPECT_EQ(fetch(client, server.baseUrl()), kTrace);

    ASSERT_FALSE(server.requests().isEmpty());
    const ScriptedRequest& trace = server.requests().last();
    EXPECT_EQ(trace.method, "GET");
    EXPECT_EQ(trace.path, "/cdn-cgi/trace");
    EXPECT_FALSE(other->isComplete());
}

TEST(CloudflareTraceFetch, AFailureOrAnUnexpectedAnswerGivesNothing) {
    ScriptedServer failing(traceScript(500, kTraceBody));
    HttpClient client;
    EXPECT_EQ(fetch(client, failing.baseUrl()), std::nullopt);
    EXPECT_EQ(failing.requests().size(), 1);

    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(testing::closedPort());
    EXPECT_EQ(fetch(client, refused), std::nullopt);
}

// A body of exactly `size` bytes that parses to kTrace.
QByteArray paddedTrace(qsizetype size) {
    const QByteArray head = "pad=";
    return head + QByteArray(size - head.size() - 1 - kTraceBody.size(), 'x') + '\n' + kTraceBody;
}

TEST(CloudflareTraceFetch, ABodyTooLargeForATraceGivesNothing) {
    const struct {
        qsizetype size;
        std::optional<CloudflareTrace> expected;
    } cases[] = {
        {64 * 1024, kTrace},
        {64 * 1024 + 1, std::nullopt},
        {4 * 1024 * 1024, std::nullopt},
    };
    for (const auto& c : cases) {
        const QByteArray body = paddedTrace(c.size);
        ASSERT_EQ(body.size(), c.size);
        ScriptedServer server(traceScript(200, body));
        HttpClient client;
        EXPECT_EQ(fetch(client, server.baseUrl()), c.expected) << c.size;
    }
}

}  // namespace
}  // namespace tarvik
