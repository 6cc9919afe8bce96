#include "server/tarvik_server.h"

#include "net/errors.h"
#include "protocol/server_handlers.h"
#include "support/http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::HttpResult;
using testing::offThread;
using testing::RawConnection;
using testing::RequestOptions;

constexpr qint64 kMiB = 1024 * 1024;

// A server on an ephemeral loopback port with handlers that record what reaches them.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { startServer(TarvikServer::Settings{.firstPort = 0, .lastPort = 0}); }

    void startServer(TarvikServer::Settings settings) {
        _server.reset();
        auto handlers = std::make_unique<ProtocolHandlers>(
            [] {
                return ServerIdentity{QStringLiteral("Den \"NAS\""), QStringLiteral("linux"),
                                      QStringLiteral("wifi")};
            },
            [this](const TestResultRecord& r) { results.push_back(r); },
            [this](const std::optional<QString>& peer) {
                sameHostPeers.push_back(peer);
                return peer == QStringLiteral("127.0.0.1");
            });
        _server = std::make_unique<TarvikServer>(std::move(handlers), std::move(settings));
        port = _server->start();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    HttpResult fetch(const std::string& path, RequestOptions options = {}) {
        return offThread([&] { return testing::httpRequest(url(path), options); });
    }

    TarvikServer& server() { return *_server; }

    // A download of a megabyte from `source`, the least a test does before it posts its result.
    void runTest(const char* source = nullptr) {
        RequestOptions options;
        if (source != nullptr) {
            options.sourceAddress = source;
        }
        const HttpResult r = fetch("/api/garbage?ckSize=1", options);
        ASSERT_EQ(r.status, 200);
        ASSERT_EQ(r.body.size(), kMiB);
        settleDeliveries();
    }

    // The server learns what a client received from the client's acknowledgements, which it
    // reads every moment: lets it read the last ones before a test moves its clock on.
    static void settleDeliveries() {
        testing::waitUntil([] { return false; }, 2 * HttpConnection::Limits{}.deliveryPoll);
    }

    quint16 port = 0;
    std::vector<TestResultRecord> results;
    std::vector<std::optional<QString>> sameHostPeers;

private:
    std::unique_ptr<TarvikServer> _server;
};

const std::string kNoCache = "no-store, no-cache, must-revalidate, max-age=0";

TEST_F(ServerTest, InfoAnswersTheIdentityInWireOrder) {
    const HttpResult r = fetch("/api/info");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArrayLiteral("{\"name\":\"Den \\\"NAS\\\"\",\"model\":\"linux\","
                                        "\"network_type\":\"wifi\",\"version\":\"1\","
                                        "\"same_host\":true}"));
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("cache-control"), kNoCache);
    EXPECT_EQ(r.header("pragma"), "no-cache");
    ASSERT_EQ(sameHostPeers.size(), 1u);
    EXPECT_EQ(sameHostPeers[0], QStringLiteral("127.0.0.1"));

    const HttpResult other = fetch("/api/info", {.sourceAddress = "127.0.0.2"});
    EXPECT_TRUE(other.body.endsWith("\"same_host\":false}"));
}

TEST_F(ServerTest, GarbageSizesFollowCkSize) {
    const struct {
        const char* query;
        qint64 chunks;
    } cases[] = {
        {"", 4},
        {"?ckSize=2", 2},
        {"?ckSize=0", 1},
        {"?ckSize=-5", 1},
        {"?ckSize=abc", 4},
        {"?ckSize=2.5", 4},
        {"?ckSize=5000", 1024},
        {"?other=9", 4},
    };
    for (const auto& c : cases) {
        const HttpResult r = fetch(std::string("/api/garbage") + c.query, {.keepBody = false});
        EXPECT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(r.bodyBytes, c.chunks * kMiB) << c.query;
        EXPECT_EQ(r.header("content-type"), "application/octet-stream");
        EXPECT_EQ(r.header("content-encoding"), "identity");
        EXPECT_EQ(r.header("cache-control"), kNoCache);
        EXPECT_FALSE(r.hasHeader("content-length"));
    }
}

TEST_F(ServerTest, EveryDownloadSendsTheSameRandomChunk) {
    const HttpResult first = fetch("/api/garbage?ckSize=2");
    const HttpResult second = fetch("/api/garbage?ckSize=1");
    ASSERT_EQ(first.body.size(), 2 * kMiB);
    EXPECT_EQ(first.body.left(kMiB), first.body.mid(kMiB));
    EXPECT_EQ(second.body, first.body.left(kMiB));
    // Random, not a constant fill: most byte values appear.
    std::array<bool, 256> seen{};
    for (char c : second.body) {
        seen[static_cast<unsigned char>(c)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
}

TEST_F(ServerTest, EmptyAnswersPingsAndDrainsUploads) {
    const HttpResult ping = fetch("/api/empty");
    EXPECT_EQ(ping.status, 200);
    EXPECT_TRUE(ping.body.isEmpty());
    EXPECT_EQ(ping.header("content-length"), "0");
    EXPECT_EQ(ping.header("cache-control"), kNoCache);
    EXPECT_FALSE(ping.hasHeader("content-type"));

    const HttpResult upload =
        fetch("/api/empty", {.method = "POST", .streamedBodyBytes = 3 * kMiB, .chunked = true});
    EXPECT_EQ(upload.status, 200);
    EXPECT_TRUE(upload.error.empty()) << upload.error;
}

TEST_F(ServerTest, ResultChecksInOrderAndOnlyValidResultsReachTheSink) {
    const auto post = [&](const char* json) {
        return fetch("/api/result", {.method = "POST",
                                     .body = QByteArray(json),
                                     .headers = {"Content-Type: application/json"}});
    };
    const char* valid =
        R"({"device_name":"  Laptop ","dl_mbps":941.5,"ul_mbps":0,"ping_ms":1,"jitter_ms":0.25,"client_kind":"app"})";
    const struct {
        const char* body;
        int status;
        const char* answer;
    } cases[] = {
        {valid, 200, R"({"success":true})"},
        {"not json", 400, R"({"error":"invalid json"})"},
        {"[1,2]", 400, R"({"error":"invalid json"})"},
        {"\"text\"", 400, R"({"error":"invalid json"})"},
        {"{\"device_name\":\"\xff\xfe\"}", 400, R"({"error":"invalid json"})"},
        {R"({"dl_mbps":1})", 400, R"({"error":"invalid device_name"})"},
        {R"({"device_name":null})", 400, R"({"error":"invalid device_name"})"},
        {R"({"device_name":"   "})", 400, R"({"error":"invalid device_name"})"},
        {R"({"device_name":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","dl_mbps":1})",
         400, R"({"error":"invalid device_name"})"},
        {R"({"device_name":"","ul_mbps":-1})", 400, R"({"error":"invalid device_name"})"},
        {R"({"device_name":"x","dl_mbps":1000000.5,"ul_mbps":1,"ping_ms":1,"jitter_ms":1})", 400,
         R"({"error":"invalid dl_mbps"})"},
        {R"({"device_name":"x","dl_mbps":"12","ul_mbps":1,"ping_ms":1,"jitter_ms":1})", 400,
         R"({"error":"invalid dl_mbps"})"},
        {R"({"device_name":"x","dl_mbps":1,"ul_mbps":-0.1,"ping_ms":1,"jitter_ms":1})", 400,
         R"({"error":"invalid ul_mbps"})"},
        {R"({"device_name":"x","dl_mbps":1,"ul_mbps":1,"jitter_ms":1})", 400,
         R"({"error":"invalid ping_ms"})"},
        {R"({"device_name":"x","dl_mbps":1,"ul_mbps":1,"ping_ms":1,"jitter_ms":null})", 400,
         R"({"error":"invalid jitter_ms"})"},
    };
    runTest();
    for (const auto& c : cases) {
        const HttpResult r = post(c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, QByteArray(c.answer)) << c.body;
        EXPECT_EQ(r.hasHeader("content-type"), c.status == 200) << c.body;
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].deviceName, QStringLiteral("Laptop"));
    EXPECT_DOUBLE_EQ(results[0].dlMbps, 941.5);
    EXPECT_DOUBLE_EQ(results[0].jitterMs, 0.25);
    EXPECT_EQ(results[0].clientKind, QStringLiteral("app"));
    EXPECT_EQ(results[0].peerIp, QStringLiteral("127.0.0.1"));
}

TEST_F(ServerTest, ResultEdgeValuesAndClientKinds) {
    const auto post = [&](const char* json) {
        runTest();
        return fetch("/api/result", {.method = "POST", .body = QByteArray(json)});
    };
    EXPECT_EQ(post(R"({"device_name":42,"dl_mbps":0,"ul_mbps":1000000,"ping_ms":0,"jitter_ms":0})")
                  .status,
              200);
    EXPECT_EQ(
        post(
            R"({"device_name":"B","dl_mbps":1,"ul_mbps":1,"ping_ms":1,"jitter_ms":1,"client_kind":"robot"})")
            .status,
        200);
    EXPECT_EQ(
        post(
            R"({"device_name":"C","dl_mbps":1,"ul_mbps":1,"ping_ms":1,"jitter_ms":1,"client_kind":"browser"})")
            .status,
        200);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].deviceName, QStringLiteral("42"));
    EXPECT_EQ(results[0].clientKind, QStringLiteral("browser"));  // absent
    EXPECT_DOUBLE_EQ(results[0].ulMbps, 1'000'000);
    EXPECT_EQ(results[1].clientKind, QStringLiteral("browser"));
    EXPECT_EQ(results[2].clientKind, QStringLiteral("browser"));

    const HttpResult get = fetch("/api/result");
    EXPECT_EQ(get.status, 400);
    EXPECT_EQ(get.body, QByteArrayLiteral(R"({"error":"invalid json"})"));
}

TEST_F(ServerTest, HostileDeviceNamesAreRefusedOrDefused) {
    const QByteArray figures = R"("dl_mbps":1,"ul_mbps":2,"ping_ms":3,"jitter_ms":4)";
    const QByteArray deep = QByteArray(30'000, '[') + QByteArray(30'000, ']');
    const struct {
        const char* what;
        QByteArray body;
        int status;
        QByteArray answer;
    } cases[] = {
        {"60 KB nested 30,000 deep", "{\"device_name\":" + deep + "," + figures + "}", 400,
         R"({"error":"invalid json"})"},
        {"an array", "{\"device_name\":[\"A\"]," + figures + "}", 400,
         R"({"error":"invalid device_name"})"},
        {"an object", "{\"device_name\":{\"n\":\"A\"}," + figures + "}", 400,
         R"({"error":"invalid device_name"})"},
        {"terminal escapes", R"({"device_name":"A\u001b[2J\nB\u0000",)" + figures + "}", 200,
         R"({"success":true})"},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.body.size(), 64 * 1024) << c.what;
        runTest();
        const HttpResult r = fetch("/api/result", {.method = "POST", .body = c.body});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body, c.answer) << c.what;
    }
    ASSERT_EQ(results.size(), 1u);
    const QChar replaced = QChar::ReplacementCharacter;
    EXPECT_EQ(results[0].deviceName,
              QStringLiteral("A") + replaced + "[2J" + replaced + "B" + replaced);
}

TEST_F(ServerTest, OversizedResultBodyIsRefusedWithoutBeingRead) {
    const HttpResult r =
        fetch("/api/result", {.method = "POST", .streamedBodyBytes = 64 * kMiB, .chunked = false});
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 0; }));
}

TEST_F(ServerTest, UnknownPathsAndStaticRoutes) {
    for (const char* path :
         {"/api/nothing", "/api/info/", "/api/", "/favicon.ico", "/assets/web/index.html"}) {
        const HttpResult r = fetch(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, QByteArrayLiteral("not found")) << path;
    }
    for (const char* path : {"/", "/index.html"}) {
        const HttpResult r = fetch(path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
        EXPECT_EQ(r.header("cache-control"), "no-store");
        EXPECT_TRUE(r.body.startsWith("<!doctype html>")) << path;
    }
}

// The page and its script come cross-origin isolated, so a browser gives the page its fine
// clock; the 404 of an unknown path is not a page and carries neither header.
TEST_F(ServerTest, PageAndScriptAreServedCrossOriginIsolated) {
    for (const char* path : {"/", "/index.html", "/tarvik-engine.js"}) {
        const HttpResult r = fetch(path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.header("cross-origin-opener-policy"), "same-origin") << path;
        EXPECT_EQ(r.header("cross-origin-embedder-policy"), "require-corp") << path;
    }
    const HttpResult missing = fetch("/favicon.ico");
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.hasHeader("cross-origin-opener-policy"));
    EXPECT_FALSE(missing.hasHeader("cross-origin-embedder-policy"));
}

TEST_F(ServerTest, MissingAssetIsReportedByPath) {
    startServer({.firstPort = 0,
                 .lastPort = 0,
                 .assetLoader = [](const QString& path) -> std::optional<QByteArray> {
                     if (path == QLatin1String("assets/web/index.html")) {
                         return QByteArrayLiteral("page");
                     }
                     return std::nullopt;
                 }});
    const HttpResult script = fetch("/tarvik-engine.js");
    EXPECT_EQ(script.status, 404);
    EXPECT_EQ(script.body, QByteArrayLiteral("asset unavailable: assets/web/tarvik-engine.js"));
    EXPECT_EQ(fetch("/").body, QByteArrayLiteral("page"));
    EXPECT_EQ(fetch("/api/empty").status, 200);  // measurement keeps working
}

TEST_F(ServerTest, PingsReuseOneKeepAliveConnection) {
    const long connects = offThread([&] {
        testing::CurlSession session;
        long total = 0;
        for (int i = 0; i < 11; ++i) {
            total += session.request(url("/api/empty")).connectsMade;
        }
        total += session.request(url("/api/garbage?ckSize=1"), {.keepBody = false}).connectsMade;
        total += session.request(url("/api/empty")).connectsMade;
        return total;
    });
    EXPECT_EQ(connects, 1);
}

// A result is taken from the client of the latest test, once, within a minute of its last data:
// a host that floods the drop box gets one row in, and the next tester's result still counts.
TEST_F(ServerTest, ResultsComeOnlyFromTheLatestTestOncePerTest) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    startServer(
        TarvikServer::Settings{.firstPort = 0, .lastPort = 0, .clock = [&now] { return now; }});
    const auto post = [&](const char* source) {
        return fetch(
            "/api/result",
            {.method = "POST",
             .body = R"({"device_name":"x","dl_mbps":1,"ul_mbps":1,"ping_ms":1,"jitter_ms":1})",
             .sourceAddress = source});
    };
    const QByteArray refused = R"({"error":"no test to record"})";

    EXPECT_EQ(post("127.0.0.2").body, refused);  // no test yet
    runTest("127.0.0.2");
    EXPECT_EQ(post("127.0.0.3").body, refused);  // someone else's test
    EXPECT_EQ(post("127.0.0.2").status, 200);
    for (int i = 0; i < 50; ++i) {
        const HttpResult again = post("127.0.0.2");
        ASSERT_EQ(again.status, 400);
        ASSERT_EQ(again.body, refused);
    }
    // Its post ended its hold: the next client tests at once, and a late post is too late.
    runTest("127.0.0.3");
    now += 61s;
    EXPECT_EQ(post("127.0.0.3").body, refused);
    runTest("127.0.0.3");
    now += 59s;
    EXPECT_EQ(post("127.0.0.3").status, 200);
    // A hold that moved no real data is no test.
    EXPECT_EQ(
        fetch("/api/empty", {.method = "POST", .body = "x", .sourceAddress = "127.0.0.4"}).status,
        200);
    EXPECT_EQ(post("127.0.0.4").body, refused);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].peerIp, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(results[1].peerIp, QStringLiteral("127.0.0.3"));
}

// Each result costs a test, but a test may be small: past its hourly cap one address's results
// are refused, another address's still come in, and an hour later the address may post again.
TEST_F(ServerTest, OneAddressLeavesNoMoreResultsAnHourThanItsCap) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    startServer(TarvikServer::Settings{
        .firstPort = 0, .lastPort = 0, .clock = [&now] { return now; }, .resultsPerHour = 3});
    const auto testAndPost = [&](const char* source) {
        runTest(source);
        return fetch(
            "/api/result",
            {.method = "POST",
             .body = R"({"device_name":"x","dl_mbps":1,"ul_mbps":1,"ping_ms":1,"jitter_ms":1})",
             .sourceAddress = source});
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(testAndPost("127.0.0.2").status, 200) << i;
    }
    const HttpResult over = testAndPost("127.0.0.2");
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(over.body, R"({"error":"too many results from this address"})");
    EXPECT_EQ(testAndPost("127.0.0.3").status, 200);
    now += 61min;
    EXPECT_EQ(testAndPost("127.0.0.2").status, 200);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[3].peerIp, QStringLiteral("127.0.0.3"));
}

TEST_F(ServerTest, BusyWhileAnotherClientDownloads) {
    // A (127.0.0.1) starts a long download and reads only its first bytes: still in flight.
    RawConnection a(port, "127.0.0.1");
    ASSERT_TRUE(a.send("GET /api/garbage?ckSize=1024 HTTP/1.1\r\nHost: x\r\n\r\n"));
    QByteArray head;
    ASSERT_TRUE(testing::waitUntil([&] {
        head += a.receiveSome(4096, 1ms);
        return head.contains("200 OK");
    }));
    EXPECT_EQ(server().busyGuard().ownerIp(), QStringLiteral("127.0.0.1"));

    const RequestOptions b{.sourceAddress = "127.0.0.2"};
    const HttpResult download = fetch("/api/garbage", b);
    EXPECT_EQ(download.status, 409);
    EXPECT_EQ(download.body, QByteArrayLiteral(R"({"error":"busy"})"));
    EXPECT_EQ(download.header("content-type"), "application/json");

    RequestOptions upload = b;
    upload.method = "POST";
    upload.streamedBodyBytes = 8 * kMiB;
    upload.chunked = true;
    const HttpResult refusedUpload = fetch("/api/empty", upload);
    EXPECT_EQ(refusedUpload.status, 409);
    EXPECT_EQ(refusedUpload.body, QByteArrayLiteral(R"({"error":"busy"})"));

    EXPECT_EQ(fetch("/api/empty", b).status, 200);
    EXPECT_EQ(fetch("/api/info", b).status, 200);
    RequestOptions result = b;
    result.method = "POST";
    result.body = R"({"device_name":"B","dl_mbps":1,"ul_mbps":1,"ping_ms":1,"jitter_ms":1})";
    // Not busy: refused only because B ran no test here.
    const HttpResult refusedResult = fetch("/api/result", result);
    EXPECT_EQ(refusedResult.status, 400);
    EXPECT_EQ(refusedResult.body, QByteArrayLiteral(R"({"error":"no test to record"})"));
    EXPECT_TRUE(results.empty());

    // A's next download right after the first is its own again.
    a.close();
    EXPECT_EQ(
        fetch("/api/garbage?ckSize=1", {.sourceAddress = "127.0.0.1", .keepBody = false}).status,
        200);
}

TEST_F(ServerTest, BusyGuardLapsesOnTheServerClock) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    startServer({.firstPort = 0, .lastPort = 0, .clock = [&] { return now; }});
    ASSERT_EQ(
        fetch("/api/garbage?ckSize=1", {.sourceAddress = "127.0.0.1", .keepBody = false}).status,
        200);
    settleDeliveries();
    now += 9s;
    EXPECT_EQ(fetch("/api/garbage?ckSize=1", {.sourceAddress = "127.0.0.2"}).status, 409);
    now += 1s;
    EXPECT_EQ(
        fetch("/api/garbage?ckSize=1", {.sourceAddress = "127.0.0.2", .keepBody = false}).status,
        200);
    EXPECT_EQ(server().busyGuard().ownerIp(), QStringLiteral("127.0.0.2"));
}

TEST_F(ServerTest, AnotherClientTakesOverAfterTheLongestHold) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    startServer({.firstPort = 0, .lastPort = 0, .clock = [&] { return now; }, .busyMaxHold = 30s});
    const RequestOptions a{.sourceAddress = "127.0.0.1", .keepBody = false};
    const RequestOptions b{.sourceAddress = "127.0.0.2", .keepBody = false};
    // A downloads again and again: each download renews its hold, but does not restart it.
    ASSERT_EQ(fetch("/api/garbage?ckSize=1", a).status, 200);
    for (int second = 5; second < 30; second += 5) {
        now += 5s;
        EXPECT_EQ(fetch("/api/garbage?ckSize=1", a).status, 200) << second;
        EXPECT_EQ(fetch("/api/garbage?ckSize=1", b).status, 409) << second;
    }
    now += 5s;
    EXPECT_EQ(fetch("/api/garbage?ckSize=1", b).status, 200);
    EXPECT_EQ(server().busyGuard().ownerIp(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(fetch("/api/garbage?ckSize=1", a).status, 409);
}

// A client on its own thread until the end of the scope; then it is told to stop and waited
// for while this thread's event loop keeps the server serving it.
class BackgroundClient {
public:
    explicit BackgroundClient(std::function<void(const std::atomic<bool>& stop)> work)
        : _done(std::async(std::launch::async, [this, work] { work(_stop); })) {}
    ~BackgroundClient() {
        _stop = true;
        offThread([this] {
            _done.wait();
            return 0;
        });
    }

private:
    std::atomic<bool> _stop{false};
    std::future<void> _done;
};

TEST_F(ServerTest, ADrippingUploadDoesNotLockOutOtherClients) {
    startServer({.firstPort = 0, .lastPort = 0, .busyTimeout = 500ms});
    // A (127.0.0.1) opens a chunked upload and sends one byte every 100 ms: activity enough to
    // keep its connection, but no test.
    std::atomic<int> drips{0};
    BackgroundClient dripper([&](const std::atomic<bool>& stop) {
        RawConnection a(port, "127.0.0.1");
        a.send("POST /api/empty HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        while (!stop) {
            a.send("1\r\nx\r\n");
            ++drips;
            std::this_thread::sleep_for(100ms);
        }
    });
    ASSERT_TRUE(testing::waitUntil(
        [&] { return server().busyGuard().ownerIp() == QStringLiteral("127.0.0.1"); }));
    const RequestOptions b{.sourceAddress = "127.0.0.2", .keepBody = false};
    EXPECT_EQ(fetch("/api/garbage?ckSize=1", b).status, 409);  // A holds the server for now

    const int dripsBefore = drips;
    const auto started = std::chrono::steady_clock::now();
    long status = 0;
    while (status != 200 && std::chrono::steady_clock::now() - started < 5s) {
        status = fetch("/api/garbage?ckSize=1", b).status;
        testing::waitUntil([] { return false; }, 50ms);
    }
    EXPECT_EQ(status, 200);
    EXPECT_GT(drips - dripsBefore, 3);  // A went on dripping all the while
    EXPECT_EQ(server().busyGuard().ownerIp(), QStringLiteral("127.0.0.2"));
}

TEST_F(ServerTest, AnUploadMovingRealDataKeepsTheServer) {
    startServer({.firstPort = 0, .lastPort = 0, .busyTimeout = 1s});
    BackgroundClient uploader([&](const std::atomic<bool>& stop) {
        RawConnection a(port, "127.0.0.1");
        a.send("POST /api/empty HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        const QByteArray piece = "10000\r\n" + QByteArray(64 * 1024, 'u') + "\r\n";
        while (!stop && a.send(piece)) {
        }
        a.send("0\r\n\r\n");
        a.receiveSome(4096, 5s);
    });
    ASSERT_TRUE(testing::waitUntil(
        [&] { return server().busyGuard().ownerIp() == QStringLiteral("127.0.0.1"); }));
    // Three idle time-outs of refusals for B while A's data flows.
    const RequestOptions b{.sourceAddress = "127.0.0.2"};
    const auto started = std::chrono::steady_clock::now();
    int refused = 0;
    while (std::chrono::steady_clock::now() - started < 3s) {
        ASSERT_EQ(fetch("/api/garbage?ckSize=1", b).status, 409) << "after " << refused;
        ++refused;
        testing::waitUntil([] { return false; }, 100ms);
    }
}

// Splits a raw answer into its status line and its decoded body (chunked, by length, or up to
// the close); `complete` tells whether the body ended where its framing says it does.
struct RawAnswer {
    QByteArray statusLine;
    QByteArray body;
    bool complete = false;
};

RawAnswer decode(const QByteArray& answer) {
    RawAnswer out;
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return out;
    }
    const QByteArray head = answer.left(headEnd).toLower();
    out.statusLine = answer.left(answer.indexOf("\r\n"));
    qsizetype at = headEnd + 4;
    if (head.contains("transfer-encoding: chunked")) {
        while (true) {
            const qsizetype lineEnd = answer.indexOf("\r\n", at);
            if (lineEnd < 0) {
                return out;
            }
            bool ok = false;
            const qsizetype size = answer.mid(at, lineEnd - at).toLongLong(&ok, 16);
            if (!ok || answer.size() < lineEnd + 2 + size + 2) {
                return out;
            }
            if (size == 0) {
                out.complete = answer.mid(lineEnd, 4) == "\r\n\r\n";
                return out;
            }
            out.body += answer.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
    }
    out.body = answer.mid(at);
    const qsizetype lengthAt = head.indexOf("content-length: ");
    if (lengthAt >= 0) {
        const qsizetype length =
            head.mid(lengthAt + 16, head.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
        out.complete = out.body.size() == length;
    } else {
        out.complete = true;  // close-delimited: the close is the end
    }
    return out;
}

TEST_F(ServerTest, AClientThatShutsDownItsSendingSideStillGetsTheWholeAnswer) {
    const QByteArray info = fetch("/api/info").body;
    ASSERT_FALSE(info.isEmpty());
    const struct {
        const char* what;
        QByteArray request;
        qint64 bodyBytes;
        QByteArray body;  // when not null, the exact body
    } cases[] = {
        {"info", "GET /api/info HTTP/1.1\r\nHost: x\r\n\r\n", info.size(), info},
        {"ping", "GET /api/empty HTTP/1.1\r\nHost: x\r\n\r\n", 0, QByteArray("")},
        {"download", "GET /api/garbage?ckSize=4 HTTP/1.1\r\nHost: x\r\n\r\n", 4 * kMiB, {}},
        {"HTTP/1.0 download", "GET /api/garbage?ckSize=2 HTTP/1.0\r\n\r\n", 2 * kMiB, {}},
        {"upload",
         "POST /api/empty HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" +
             QByteArray(kMiB, 'u'),
         0, QByteArray("")},
    };
    for (const auto& c : cases) {
        int whole = 0;
        for (int i = 0; i < 20; ++i) {
            const QByteArray answer = offThread([&] {
                RawConnection raw(port);
                raw.send(c.request);
                raw.finishSending();
                return raw.receiveAll(20s);
            });
            const RawAnswer r = decode(answer);
            EXPECT_TRUE(r.statusLine.startsWith("HTTP/1.1 200")) << c.what << " #" << i;
            EXPECT_TRUE(r.complete) << c.what << " #" << i;
            EXPECT_EQ(r.body.size(), c.bodyBytes) << c.what << " #" << i;
            if (!c.body.isNull()) {
                EXPECT_EQ(r.body, c.body) << c.what << " #" << i;
            }
            whole += r.complete && r.body.size() == c.bodyBytes ? 1 : 0;
        }
        EXPECT_EQ(whole, 20) << c.what;
    }
    EXPECT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 0; }));
}

// Holds a listening socket on a port, as another program would.
class PortBlocker {
public:
    explicit PortBlocker(quint16 port) : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Lingering TIME_WAIT connections of earlier tests must not count as "taken".
        const int one = 1;
        ::setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound = ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(_fd, 1) == 0;
    }
    ~PortBlocker() { ::close(_fd); }
    bool bound = false;

private:
    int _fd;
};

TEST(TarvikServerPorts, FallsBackToTheNextFreePortAndFailsWhenAllAreTaken) {
    const auto handlers = [] {
        return std::make_unique<ProtocolHandlers>(
            [] { return ServerIdentity{}; }, [](const TestResultRecord&) {},
            [](const std::optional<QString>&) { return false; });
    };
    {
        PortBlocker blocked(52520);
        if (!blocked.bound) {
            GTEST_SKIP() << "port 52520 is held on this machine (a lingering connection)";
        }
        TarvikServer server(handlers());
        EXPECT_EQ(server.start(), 52521);
        EXPECT_EQ(server.start(), 52521);  // a second start opens nothing new
        EXPECT_EQ(server.port(), 52521);
        server.stop();
        EXPECT_EQ(server.port(), std::nullopt);
        server.stop();  // stopping a stopped server does nothing
    }
    std::vector<std::unique_ptr<PortBlocker>> all;
    for (quint16 p = 52520; p <= 52525; ++p) {
        all.push_back(std::make_unique<PortBlocker>(p));
        if (!all.back()->bound) {
            GTEST_SKIP() << "port " << p << " is held on this machine (a lingering connection)";
        }
    }
    TarvikServer server(handlers());
    try {
        server.start();
        FAIL() << "start succeeded with every port taken";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(),
                     "TarvikServer: no free port in 52520-52525 (Failed to create server socket "
                     "(port 52525) Address already in use errno = 98)");
    }
    all.clear();
    EXPECT_EQ(server.start(), 52520);  // a failed start leaves the server startable
}

TEST_F(ServerTest, MalformedRequestsGetAnErrorAndOthersKeepBeingServed) {
    const struct {
        QByteArray request;
        const char* statusLine;
    } cases[] = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
        {"GET /api/info HTTP/1.1\r\nBad Header Without Colon\r\n\r\n", "HTTP/1.1 400"},
        {"GET /api/info HTTP/1.1\r\nX-Big: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n",
         "HTTP/1.1 431"},
        {"GET /" + QByteArray(17 * 1024, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431"},
        // Past the parser's own limit, which it reports before the URL reaches us.
        {"GET /" + QByteArray(200 * 1024, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431"},
        {"GET /api/info HTTP/9.9\r\n\r\n", "HTTP/1.1 505"},
        {"GET /api/info HTTP/0.9\r\n\r\n", "HTTP/1.1 505"},
        {"POST /api/result HTTP/1.1\r\nContent-Length: 70000\r\n\r\n" + QByteArray(70000, '{'),
         "HTTP/1.1 413"},
    };
    for (const auto& c : cases) {
        const QByteArray answer = offThread([&] {
            RawConnection raw(port);
            raw.send(c.request);
            return raw.receiveAll(5s);
        });
        EXPECT_TRUE(answer.startsWith(c.statusLine)) << answer.left(80).toStdString();
        EXPECT_TRUE(answer.contains("connection: close"));
    }
    EXPECT_EQ(fetch("/api/info").status, 200);
    EXPECT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 0; }));
}

TEST_F(ServerTest, HeadGetsTheHeadOfAGetAndNoBody) {
    for (const char* path : {"/api/info", "/api/garbage?ckSize=1"}) {
        const QByteArray answer = offThread([&] {
            RawConnection raw(port);
            raw.send(QByteArray("HEAD ") + path + " HTTP/1.1\r\nConnection: close\r\n\r\n");
            return raw.receiveAll(5s);
        });
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << path;
        EXPECT_TRUE(answer.endsWith("\r\n\r\n")) << path << ": " << answer.right(40).toStdString();
    }
    // On a kept-alive connection the next request is answered as usual.
    const QByteArray both = offThread([&] {
        RawConnection raw(port);
        raw.send(
            "HEAD /api/info HTTP/1.1\r\n\r\nGET /api/info HTTP/1.1\r\nConnection: "
            "close\r\n\r\n");
        return raw.receiveAll(5s);
    });
    EXPECT_EQ(both.count("HTTP/1.1 200"), 2);
    EXPECT_TRUE(both.contains("\"name\""));
}

TEST_F(ServerTest, AClientThatKeepsSendingAfterItsAnswerIsStillClosed) {
    // The answer is a 413 and the server stops writing; the client goes on dripping the body it
    // promised, past the linger time. The server must drop the connection all the same: then a
    // send fails.
    const bool dropped = offThread([&] {
        RawConnection raw(port);
        raw.send("POST /api/result HTTP/1.1\r\nContent-Length: 10000000\r\n\r\n" +
                 QByteArray(70000, '{'));
        const auto until = std::chrono::steady_clock::now() + 8s;
        while (std::chrono::steady_clock::now() < until) {
            if (!raw.send(QByteArray(100, '{'))) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    });
    EXPECT_TRUE(dropped);
}

TEST_F(ServerTest, ARequestHeadDrippedByteByByteIsCutOffAtItsDeadline) {
    TarvikServer::Settings settings{.firstPort = 0, .lastPort = 0};
    settings.limits.headTimeout = 500ms;
    startServer(std::move(settings));
    const QByteArray answer = offThread([&] {
        RawConnection raw(port);
        raw.send("GET /api/info HTTP/1.1\r\nX-Slow: ");
        // Every byte is activity; only the head's own deadline ends this.
        const auto until = std::chrono::steady_clock::now() + 5s;
        QByteArray got;
        while (std::chrono::steady_clock::now() < until && got.isEmpty()) {
            raw.send("a");
            got = raw.receiveSome(4096, 100ms);
        }
        return got + raw.receiveAll(2s);
    });
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 408")) << answer.left(60).toStdString();
    EXPECT_EQ(fetch("/api/info").status, 200);
}

TEST_F(ServerTest, OnePeerCannotTakeEveryConnection) {
    TarvikServer::Settings settings{.firstPort = 0, .lastPort = 0};
    settings.maxConnectionsPerPeer = 3;
    settings.maxConnections = 5;
    startServer(std::move(settings));
    // Idle connections, as a slow attacker holds them.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(port, "127.0.0.1"));
    }
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 3; }));
    const auto answerFrom = [&](const char* source) {
        return offThread([&] {
            RawConnection raw(port, source);
            raw.send("GET /api/info HTTP/1.1\r\nConnection: close\r\n\r\n");
            return raw.receiveAll(5s);
        });
    };
    EXPECT_TRUE(answerFrom("127.0.0.1").startsWith("HTTP/1.1 503"));
    // Another address is still served while the first one holds its share.
    EXPECT_TRUE(answerFrom("127.0.0.2").startsWith("HTTP/1.1 200"));
    // That answered connection is gone before the total is filled, or it would count in it.
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 3; }));
    held.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
    held.push_back(std::make_unique<RawConnection>(port, "127.0.0.3"));
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 5; }));
    EXPECT_TRUE(answerFrom("127.0.0.4").startsWith("HTTP/1.1 503"));  // the total is reached
    held.clear();
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 0; }));
    EXPECT_TRUE(answerFrom("127.0.0.1").startsWith("HTTP/1.1 200"));  // counts go down again
}

// Sockets left open without a request make room for a newcomer, the longest idle first, but
// never the connections of the client that holds the server; a connection in use never goes.
TEST_F(ServerTest, WhenFullTheLongestIdleConnectionMakesRoomButNeverTheHolders) {
    TarvikServer::Settings settings{.firstPort = 0, .lastPort = 0};
    settings.maxConnections = 3;
    settings.idleEvictableAfter = 300ms;
    startServer(std::move(settings));
    const auto answerFrom = [&](const char* source) {
        return offThread([&] {
            RawConnection raw(port, source);
            raw.send("GET /api/info HTTP/1.1\r\nConnection: close\r\n\r\n");
            return raw.receiveAll(5s);
        });
    };
    const auto pause = [](std::chrono::milliseconds time) {
        offThread([time] {
            std::this_thread::sleep_for(time);
            return 0;
        });
    };

    // 127.0.0.2 downloads and keeps its connection open: it holds the server for 10 s.
    RawConnection holder(port, "127.0.0.2");
    const QByteArray download = offThread([&] {
        holder.send("GET /api/garbage?ckSize=1 HTTP/1.1\r\n\r\n");
        QByteArray got;
        while (!got.endsWith("\r\n0\r\n\r\n")) {
            const QByteArray piece = holder.receiveSome(256 * 1024, 2s);
            if (piece.isEmpty()) {
                break;
            }
            got += piece;
        }
        return got;
    });
    ASSERT_TRUE(download.startsWith("HTTP/1.1 200")) << download.left(60).toStdString();
    ASSERT_EQ(server().busyGuard().ownerIp(), QStringLiteral("127.0.0.2"));
    RawConnection older(port, "127.0.0.3");
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 2; }));
    pause(50ms);
    RawConnection newer(port, "127.0.0.4");
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 3; }));
    EXPECT_TRUE(answerFrom("127.0.0.5").startsWith("HTTP/1.1 503"));  // nobody idle long enough

    pause(400ms);
    EXPECT_TRUE(answerFrom("127.0.0.5").startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(older.waitClosed(1s));  // the holder's connection was idle longer, and stays
    EXPECT_FALSE(holder.waitClosed(100ms));
    EXPECT_FALSE(newer.waitClosed(100ms));

    // A request whose body is still coming is in use: with it, the holder and a young
    // connection, nothing can go, and the newcomer is told so.
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 2; }));
    RawConnection posting(port, "127.0.0.6");
    posting.send("POST /api/result HTTP/1.1\r\nContent-Length: 1000\r\n\r\n{\"device");
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 3; }));
    pause(400ms);
    RawConnection young(port, "127.0.0.7");  // takes the place of `newer`, idle the longest
    EXPECT_TRUE(offThread([&] { return newer.waitClosed(1s); }));
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 3; }));
    EXPECT_TRUE(answerFrom("127.0.0.8").startsWith("HTTP/1.1 503"));
    EXPECT_FALSE(posting.waitClosed(100ms));
    EXPECT_FALSE(holder.waitClosed(100ms));
}

TEST_F(ServerTest, Http10ClientsGetACloseDelimitedStream) {
    const QByteArray answer = offThread([&] {
        RawConnection raw(port);
        raw.send("GET /api/garbage?ckSize=1 HTTP/1.0\r\n\r\n");
        return raw.receiveAll(10s);
    });
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0);
    const QByteArray head = answer.left(headEnd).toLower();
    EXPECT_FALSE(head.contains("transfer-encoding"));
    EXPECT_FALSE(head.contains("content-length"));
    EXPECT_TRUE(head.contains("connection: close"));
    EXPECT_EQ(answer.size() - headEnd - 4, kMiB);
}

TEST_F(ServerTest, IdleConnectionsAreClosed) {
    startServer({.firstPort = 0, .lastPort = 0, .limits = {.idleTimeout = 200ms}});
    RawConnection idle(port);
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 1; }));
    EXPECT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 0; }, 3s));
    EXPECT_TRUE(idle.waitClosed(1s));
}

TEST_F(ServerTest, DroppedClientsLeaveNothingBehind) {
    offThread([&] {
        for (int i = 0; i < 100; ++i) {
            RawConnection download(port);
            download.send("GET /api/garbage?ckSize=64 HTTP/1.1\r\n\r\n");
            download.receiveSome(1024, 2s);
            RawConnection upload(port);
            upload.send("POST /api/empty HTTP/1.1\r\nContent-Length: 104857600\r\n\r\n" +
                        QByteArray(64 * 1024, 'u'));
        }  // both dropped mid-transfer
        return 0;
    });
    EXPECT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 0; }, 20s))
        << server().openConnectionCount();
    EXPECT_EQ(fetch("/api/info").status, 200);
}

TEST_F(ServerTest, StopCutsOpenConnections) {
    RawConnection a(port);
    a.send("GET /api/garbage?ckSize=1024 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 1; }));
    server().stop();
    EXPECT_EQ(server().openConnectionCount(), 0);
    EXPECT_TRUE(a.waitClosed(5s));
}

TEST_F(ServerTest, LargeUploadsAreDrainedWithFlatMemory) {
    for (const bool chunked : {true, false}) {
        const qint64 before = testing::residentBytes();
        qint64 peak = before;
        const HttpResult r = offThread(
            [&] {
                return testing::httpRequest(
                    url("/api/empty"),
                    {.method = "POST", .streamedBodyBytes = 256 * kMiB, .chunked = chunked});
            },
            [&] { peak = std::max(peak, testing::residentBytes()); });
        EXPECT_EQ(r.status, 200) << r.error;
        EXPECT_LT(peak - before, 32 * kMiB) << "chunked=" << chunked;
    }
}

}  // namespace
}  // namespace tarvik
