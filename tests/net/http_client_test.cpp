#include "net/http_client.h"

#include "core/friendly_error.h"
#include "net/errors.h"
#include "net/http_await.h"
#include "protocol/server_handlers.h"
#include "server/http_connection.h"
#include "server/tarvik_server.h"
#include "support/http_test_client.h"
#include "support/scripted_server.h"

#include <QCoroTask>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::ScriptedRequest;
using testing::ScriptedServer;

// Runs the exchange to completion on this thread's event loop.
void finish(HttpExchange& exchange) {
    ASSERT_TRUE(testing::waitUntil([&] { return exchange.isComplete(); }, 20s));
}

std::string failureText(const HttpExchange& exchange) {
    if (!exchange.error()) {
        return "(no failure)";
    }
    try {
        std::rethrow_exception(exchange.error());
    } catch (const std::exception& e) {
        return e.what();
    }
}

template <class Error>
bool failedWith(const HttpExchange& exchange) {
    try {
        std::rethrow_exception(exchange.error());
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::unique_ptr<TarvikServer> loopbackServer() {
    auto server = std::make_unique<TarvikServer>(
        std::make_unique<ProtocolHandlers>(
            [] {
                return ServerIdentity{"Den", "linux", "wifi"};
            },
            [](const TestResultRecord&) {}, [](const std::optional<QString>&) { return false; }),
        TarvikServer::Settings{.firstPort = 0, .lastPort = 0});
    server->start();
    return server;
}

QString urlOf(const TarvikServer& server, const char* path) {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(*server.port()).arg(QLatin1String(path));
}

TEST(HttpClient, ReadsHeadersByLowerCaseNameAndReusesItsConnection) {
    const auto server = loopbackServer();
    HttpClient client;
    for (int i = 0; i < 5; ++i) {
        const auto info = client.start({.url = urlOf(*server, "/api/info"), .keepBody = true});
        finish(*info);
        EXPECT_EQ(info->state(), HttpExchange::State::finished) << failureText(*info);
        EXPECT_EQ(info->status(), 200);
        EXPECT_EQ(info->header("content-type"), QByteArrayLiteral("application/json"));
        EXPECT_EQ(info->header("pragma"), QByteArrayLiteral("no-cache"));
        EXPECT_TRUE(info->body().startsWith("{\"name\":\"Den\""));
    }
    EXPECT_EQ(server->openConnectionCount(), 1);

    HttpClient other;  // its own connection
    const auto ping = other.start({.url = urlOf(*server, "/api/empty")});
    finish(*ping);
    EXPECT_EQ(server->openConnectionCount(), 2);
    client.close();
    other.close();
    EXPECT_TRUE(testing::waitUntil([&] { return server->openConnectionCount() == 0; }));
}

// A server built from the test server's connection class that counts body bytes.
class CountingServer : public HttpRequestHandler {
public:
    CountingServer() {
        listener.listen(QHostAddress::LocalHost);
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            connections.push_back(std::make_unique<HttpConnection>(
                listener.nextPendingConnection(), *this, HttpConnection::Limits{}));
        });
    }
    Plan plan(const HttpRequest&, const QString&) override {
        return {.onBodyBytes = [this](qsizetype n) { bodyBytes += n; }};
    }
    HttpResponse respond(const HttpRequest&, const QString&, const QByteArray&) override {
        return HttpResponse::text(200, "drained");
    }
    QTcpServer listener;
    std::vector<std::unique_ptr<HttpConnection>> connections;
    qint64 bodyBytes = 0;
};

TEST(HttpClient, StreamsAProducedBodyChunkedAndAsksForSlicesOnlyAsItSends) {
    CountingServer server;
    const QByteArray payload(1024 * 1024, 'p');
    int asked = 0;
    HttpClient client;
    const auto upload = client.start(
        {.method = "POST",
         .url = QStringLiteral("http://127.0.0.1:%1/up").arg(server.listener.serverPort()),
         .bodySource = [&]() -> std::optional<QByteArrayView> {
             if (++asked > 40) {
                 return std::nullopt;
             }
             return QByteArrayView(payload).first(64 * 1024);
         },
         .keepBody = true});
    EXPECT_LE(asked, 16);  // not drained up front: slices are made as the socket takes them
    finish(*upload);
    EXPECT_EQ(upload->status(), 200) << failureText(*upload);
    EXPECT_EQ(upload->body(), QByteArrayLiteral("drained"));
    EXPECT_EQ(asked, 41);
    EXPECT_EQ(server.bodyBytes, 40 * 64 * 1024);
}

// The unsent limit (TCP_NOTSENT_LOWAT) of this process's connection to `port`; -1 when none.
int unsentLimitOfConnectionTo(quint16 port) {
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) {
            continue;
        }
        int limit = -1;
        socklen_t size = sizeof limit;
        ::getsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, &size);
        return limit;
    }
    return -1;
}

TEST(HttpClient, AnUploadsSocketFollowsTheUnsentLimitAlsoOnAKeptAliveConnection) {
    CountingServer server;
    const quint16 port = server.listener.serverPort();
    const QByteArray payload(64 * 1024, 'p');
    HttpClient client;
    // Each body asks for its limit as it goes; `seen` is the socket's limit as each slice is made.
    const auto upload = [&](const std::function<int(int)>& limitAtSlice) {
        std::vector<int> seen;
        int slice = 0;
        const auto exchange =
            client.start({.method = "POST",
                          .url = QStringLiteral("http://127.0.0.1:%1/up").arg(port),
                          .bodySource = [&]() -> std::optional<QByteArrayView> {
                              seen.push_back(unsentLimitOfConnectionTo(port));
                              if (++slice > 6) {
                                  return std::nullopt;
                              }
                              return QByteArrayView(payload);
                          },
                          .unsentLimitBytes = [&] { return limitAtSlice(slice); }});
        finish(*exchange);
        EXPECT_EQ(exchange->status(), 200) << failureText(*exchange);
        return seen;
    };

    // A new connection opens with the limit; a change is applied once the next slice is made.
    EXPECT_EQ(upload([](int slice) { return slice < 3 ? 32 * 1024 : 300 * 1000; }),
              (std::vector<int>{32 * 1024, 32 * 1024, 32 * 1024, 300 * 1000, 300 * 1000, 300 * 1000,
                                300 * 1000}));
    // The next upload reuses that connection, which opens no socket: it is set all the same,
    // from the second slice (libcurl names a reused socket once the request is under way).
    EXPECT_EQ(upload([](int) { return 100 * 1000; }),
              (std::vector<int>{300 * 1000, 300 * 1000, 100 * 1000, 100 * 1000, 100 * 1000,
                                100 * 1000, 100 * 1000}));
    EXPECT_EQ(server.connections.size(), 1u);
}

TEST(HttpClient, RefusedConnectionCarriesTheOperatingSystemWording) {
    const quint16 closedPort = testing::closedPort();

    HttpClient client;
    const auto refused =
        client.start({.url = QStringLiteral("http://127.0.0.1:%1/api/info").arg(closedPort)});
    finish(*refused);
    ASSERT_EQ(refused->state(), HttpExchange::State::failed);
    EXPECT_EQ(failureText(*refused), "Connection failed Connection refused errno = 111");
    EXPECT_EQ(friendlyErrorMessage(refused->error()).left(32),
              QStringLiteral("Nothing answered at that address"));
}

TEST(HttpClient, TimeOutsForTheHeadAndForGapsInTheBody) {
    ScriptedServer server([](const ScriptedRequest& request) {
        if (request.path == "/silent") {
            return ScriptedReply{.kind = ScriptedReply::Kind::silent};
        }
        return ScriptedReply{.kind = ScriptedReply::Kind::streamThenStall, .stallAfterBytes = 5000};
    });
    HttpClient client;
    const auto silent = client.start({.url = server.baseUrl() + "/silent", .headTimeout = 200ms});
    finish(*silent);
    EXPECT_EQ(failureText(*silent), "TimeoutException after 200 ms: no response");
    EXPECT_TRUE(friendlyErrorMessage(silent->error()).startsWith("The other device stopped"));

    qint64 received = 0;
    const auto stalled = client.start({.url = server.baseUrl() + "/stall",
                                       .headTimeout = 1s,
                                       .bodyGapTimeout = 200ms,
                                       .onBodyPiece = [&](const HttpExchange&, qsizetype n) {
                                           received += n;
                                           return true;
                                       }});
    finish(*stalled);
    EXPECT_EQ(stalled->status(), 200);
    EXPECT_EQ(received, 5000);
    EXPECT_EQ(failureText(*stalled),
              "TimeoutException after 200 ms: the response stopped arriving");
}

TEST(HttpClient, AbortCutsAnUploadAndAbandoningEndsADownload) {
    ScriptedServer server([](const ScriptedRequest& request) {
        if (request.method == "POST") {
            return ScriptedReply{.kind = ScriptedReply::Kind::silent};
        }
        return ScriptedReply{.body = QByteArray(4 * 1024 * 1024, 'd')};
    });
    const QByteArray payload(64 * 1024, 'u');
    HttpClient client;
    const auto upload = client.start(
        {.method = "POST",
         .url = server.baseUrl() + "/up",
         .bodySource = [&]() -> std::optional<QByteArrayView> { return QByteArrayView(payload); }});
    ASSERT_TRUE(testing::waitUntil([&] { return server.bodyBytesReceived() > 1024 * 1024; }));
    upload->abort();
    EXPECT_EQ(upload->state(), HttpExchange::State::failed);
    EXPECT_EQ(failureText(*upload), "Request aborted");

    int pieces = 0;
    const auto download =
        client.start({.url = server.baseUrl() + "/down",
                      .onBodyPiece = [&](const HttpExchange&, qsizetype) { return ++pieces < 2; }});
    finish(*download);
    EXPECT_EQ(download->state(), HttpExchange::State::finished) << failureText(*download);
    EXPECT_TRUE(download->abandoned());
    EXPECT_EQ(pieces, 2);
}

TEST(HttpClient, ABodyPastItsCapFailsAtOnceWithoutGrowing) {
    ScriptedServer endless([](const ScriptedRequest&) {
        return ScriptedReply{.kind = ScriptedReply::Kind::streamEndlessly};
    });
    HttpClient client;
    const auto capped = client.start({.url = endless.baseUrl() + "/forever",
                                      .totalTimeout = 10s,
                                      .keepBody = true,
                                      .maxBodyBytes = 64 * 1024});
    finish(*capped);
    EXPECT_EQ(capped->state(), HttpExchange::State::failed);
    EXPECT_EQ(failureText(*capped), "Response body larger than 65536 bytes");
    EXPECT_LE(capped->body().size(), 64 * 1024);
    EXPECT_TRUE(failedWith<ResponseTooLargeError>(*capped));
    // Cut off long before the 10 s limit, while the server had sent only what the socket buffers
    // hold, not the gigabytes an uncapped read would take in that time.
    EXPECT_LT(endless.bodyBytesSent(), 64 * 1024 * 1024);

    // A body at the cap is whole.
    ScriptedServer exact(
        [](const ScriptedRequest&) { return ScriptedReply{.body = QByteArray(64 * 1024, 'x')}; });
    const auto whole =
        client.start({.url = exact.baseUrl() + "/", .keepBody = true, .maxBodyBytes = 64 * 1024});
    finish(*whole);
    EXPECT_EQ(whole->state(), HttpExchange::State::finished) << failureText(*whole);
    EXPECT_EQ(whole->body().size(), 64 * 1024);
}

// A loopback server that answers every connection with the same raw response once a request
// head has arrived.
class CannedServer {
public:
    explicit CannedServer(QByteArray response) : _response(std::move(response)) {
        _listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = _listener.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write(_response);
                });
            }
        });
    }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(_listener.serverPort());
    }

private:
    QByteArray _response;
    QTcpServer _listener;
};

TEST(HttpClient, AFieldOnSeveralLinesReadsAsOneListAndAnOversizedHeadFails) {
    HttpClient client;
    CannedServer repeated(
        "HTTP/1.1 200 OK\r\ncontent-length: 0\r\nserver-timing: cfL4;desc=\"?rtt=1\"\r\n"
        "X-Other: a\r\nServer-Timing: cfExtPri\r\nserver-timing: third\r\n\r\n");
    const auto joined = client.start({.url = repeated.url()});
    finish(*joined);
    ASSERT_EQ(joined->state(), HttpExchange::State::finished) << failureText(*joined);
    EXPECT_EQ(joined->header("server-timing"),
              QByteArrayLiteral("cfL4;desc=\"?rtt=1\", cfExtPri, third"));
    EXPECT_EQ(joined->header("x-other"), QByteArrayLiteral("a"));

    // Many lines, each small, that together pass the limit; then one line past it alone.
    QByteArray manyLines = "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n";
    for (int i = 0; i < 400; ++i) {
        manyLines += "x-filler: " + QByteArray(200, 'f') + "\r\n";
    }
    const QByteArray longLine =
        "HTTP/1.1 200 OK\r\ncontent-length: 0\r\nserver-timing: " + QByteArray(100 * 1024, 't') +
        "\r\n\r\n";
    for (const QByteArray& response : {manyLines + "\r\n", longLine}) {
        CannedServer oversized(response);
        HttpClient fresh;
        const auto exchange = fresh.start({.url = oversized.url(), .totalTimeout = 10s});
        finish(*exchange);
        EXPECT_EQ(exchange->state(), HttpExchange::State::failed);
        EXPECT_TRUE(failedWith<ResponseHeadTooLargeError>(*exchange)) << failureText(*exchange);
        EXPECT_EQ(failureText(*exchange), "Response head larger than 65536 bytes");
    }
}

QCoro::Task<> expectRefused(HttpExchange& exchange, bool& threw) {
    try {
        co_await waitForHead(exchange);
    } catch (const SocketError& error) {
        threw = error.kind() == ErrorKind::refused;
    }
}

TEST(HttpClient, AwaitHelpersRethrowTheFailure) {
    const quint16 closedPort = testing::closedPort();
    HttpClient client;
    const auto refused =
        client.start({.url = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)});
    bool threw = false;
    auto task = expectRefused(*refused, threw);
    EXPECT_TRUE(testing::waitUntil([&] { return threw; }));
}

// HTTPS against `openssl s_server` with a certificate made for the test.
TEST(HttpClient, HttpsVerifiesCertificatesAgainstTheConfiguredAuthority) {
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem");
    const QString key = dir.filePath("key.pem");
    ASSERT_EQ(
        QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                      "-subj", "/CN=localhost", "-addext",
                                      "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert}),
        0);
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess tlsServer;
    tlsServer.start("openssl", {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(port),
                                "-cert", cert, "-key", key, "-www", "-quiet"});
    ASSERT_TRUE(tlsServer.waitForStarted());
    const QString url = QStringLiteral("https://127.0.0.1:%1/").arg(port);
    ASSERT_TRUE(testing::waitUntil([&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(100);
    }));

    HttpClient trusting({.caFile = cert});
    const auto good = trusting.start({.url = url});
    finish(*good);
    EXPECT_EQ(good->status(), 200) << failureText(*good);

    HttpClient strict;  // the system's authorities do not know this certificate
    const auto refused = strict.start({.url = url});
    finish(*refused);
    ASSERT_EQ(refused->state(), HttpExchange::State::failed);
    EXPECT_TRUE(failedWith<TlsError>(*refused)) << failureText(*refused);
    tlsServer.kill();
    tlsServer.waitForFinished();
}

}  // namespace
}  // namespace tarvik
