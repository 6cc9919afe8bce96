// The test server with clients that read slowly, stop reading, or come over IPv6: the hold on
// the server follows the data that crossed the link, an answer reaches a slow reader whole (or
// ends in an error it sees), and IPv4 and IPv6 clients are served alike.
#include "server/tarvik_server.h"

#include "protocol/server_handlers.h"
#include "support/http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::HttpResult;
using testing::offThread;

constexpr qint64 kMiB = 1024 * 1024;

// A client on its own socket with a small receive buffer, which takes its answer at a pace of
// its own: what its kernel has acknowledged stays close to what it has read.
class PacedReader {
public:
    enum class End { open, closed, reset };

    PacedReader(const QString& address, quint16 port, const char* source = nullptr) {
        const bool v6 = address.contains(u':');
        _fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int buffer = 32 * 1024;
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        if (source != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &local.sin_addr);
            ::bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_storage remote{};
        socklen_t length = 0;
        if (v6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&remote);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            ::inet_pton(AF_INET6, address.toLatin1().constData(), &in6->sin6_addr);
            length = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&remote);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(port);
            ::inet_pton(AF_INET, address.toLatin1().constData(), &in4->sin_addr);
            length = sizeof *in4;
        }
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&remote), length) != 0) {
            throw std::runtime_error("PacedReader: connect failed");
        }
    }
    ~PacedReader() { ::close(_fd); }
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    void send(const QByteArray& request) {
        ASSERT_EQ(::send(_fd, request.constData(), static_cast<size_t>(request.size()), 0),
                  request.size());
    }

    // Reads what has arrived, at most `max` bytes, waiting up to `timeout` for the first.
    void read(qsizetype max, std::chrono::milliseconds timeout) {
        pollfd p{_fd, POLLIN, 0};
        if (_end != End::open || ::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
            return;
        }
        QByteArray buffer(max, Qt::Uninitialized);
        const ssize_t n = ::recv(_fd, buffer.data(), static_cast<size_t>(max), 0);
        if (n > 0) {
            received.append(buffer.constData(), n);
        } else if (n == 0) {
            _end = End::closed;
        } else if (errno == ECONNRESET) {
            _end = End::reset;
        }
    }
    // Reads everything until the server ends the connection (or `timeout` passes).
    void readToEnd(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (_end == End::open && std::chrono::steady_clock::now() < deadline) {
            read(256 * 1024, 50ms);
        }
    }
    End end() const { return _end; }

    QByteArray received;

private:
    int _fd = -1;
    End _end = End::open;
};

// The body of a raw answer: chunked (then `whole` says whether its last chunk came) or
// close-delimited.
struct Body {
    qint64 bytes = 0;
    bool whole = false;
};

Body bodyOf(const QByteArray& answer) {
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return {};
    }
    const QByteArray head = answer.left(headEnd).toLower();
    qsizetype at = headEnd + 4;
    if (!head.contains("transfer-encoding: chunked")) {
        return {answer.size() - at, true};
    }
    Body body;
    while (true) {
        const qsizetype lineEnd = answer.indexOf("\r\n", at);
        bool ok = false;
        const qsizetype size = answer.mid(at, lineEnd - at).toLongLong(&ok, 16);
        if (lineEnd < 0 || !ok || answer.size() < lineEnd + 2 + size + 2) {
            return body;
        }
        if (size == 0) {
            body.whole = true;
            return body;
        }
        body.bytes += size;
        at = lineEnd + 2 + size + 2;
    }
}

class SlowReaderTest : public ::testing::Test {
protected:
    void SetUp() override { startServer({.firstPort = 0, .lastPort = 0}); }

    void startServer(TarvikServer::Settings settings) {
        _server.reset();
        auto handlers = std::make_unique<ProtocolHandlers>(
            [] { return ServerIdentity{}; }, [](const TestResultRecord&) {},
            [this](const std::optional<QString>& peer) {
                infoPeers.push_back(peer.value_or(QString()));
                return false;
            });
        _server = std::make_unique<TarvikServer>(std::move(handlers), std::move(settings));
        port = _server->start();
    }

    HttpResult fetch(const std::string& host, const std::string& path,
                     testing::RequestOptions options = {}) {
        return offThread([&] {
            return testing::httpRequest("http://" + host + ":" + std::to_string(port) + path,
                                        options);
        });
    }

    // Lets the event loop serve for `duration`.
    static void serveFor(std::chrono::milliseconds duration) {
        testing::waitUntil([] { return false; }, duration);
    }

    TarvikServer& server() { return *_server; }

    quint16 port = 0;
    QStringList infoPeers;

private:
    std::unique_ptr<TarvikServer> _server;
};

TEST_F(SlowReaderTest, ASlowDownloadKeepsTheServerPastTheIdleTimeOutAndOthersAreRefusedThroughout) {
    // A reads 4 MiB at about 320 kB/s: about 13 s, longer than the 10 s idle time-out. The
    // server queues the whole answer at once, so only what crosses the link can keep A's hold.
    auto reading = std::async(std::launch::async, [this] {
        PacedReader a(QStringLiteral("127.0.0.1"), port);
        a.send("GET /api/garbage?ckSize=4 HTTP/1.1\r\nHost: x\r\n\r\n");
        const auto started = std::chrono::steady_clock::now();
        while (a.end() == PacedReader::End::open && !a.received.endsWith("\r\n0\r\n\r\n") &&
               std::chrono::steady_clock::now() - started < 30s) {
            a.read(32 * 1024, 100ms);
            std::this_thread::sleep_for(100ms);
        }
        return std::pair(bodyOf(a.received), std::chrono::steady_clock::now() - started);
    });
    ASSERT_TRUE(testing::waitUntil(
        [&] { return server().busyGuard().ownerIp() == QStringLiteral("127.0.0.1"); }));

    const testing::RequestOptions b{.sourceAddress = "127.0.0.2", .keepBody = false};
    int refused = 0;
    std::vector<long> others;
    while (reading.wait_for(0s) != std::future_status::ready) {
        const long status = fetch("127.0.0.1", "/api/garbage?ckSize=1", b).status;
        if (status == 409) {
            ++refused;
        } else {
            others.push_back(status);
        }
        serveFor(250ms);
    }
    const auto [body, took] = reading.get();
    EXPECT_TRUE(body.whole);
    EXPECT_EQ(body.bytes, 4 * kMiB);
    EXPECT_GT(took, 11s);
    EXPECT_TRUE(others.empty()) << "B got in " << others.size() << " times, first with "
                                << others.front() << ", and was refused " << refused << " times";
    EXPECT_GT(refused, 30);
    // The hold still runs out 10 s after A's last byte arrived.
    EXPECT_EQ(server().busyGuard().ownerIp(), QStringLiteral("127.0.0.1"));
}

TEST_F(SlowReaderTest, AReaderWithoutKeepAliveGetsTheWholeAnswerAfterAPause) {
    const struct {
        const char* what;
        QByteArray request;
    } cases[] = {
        {"HTTP/1.0", "GET /api/garbage?ckSize=4 HTTP/1.0\r\n\r\n"},
        {"Connection: close",
         "GET /api/garbage?ckSize=4 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // The last piece of the answer is queued at once; the reader then looks away for
        // longer than the server lingers after an answer.
        const auto [body, end] = offThread([&] {
            PacedReader reader(QStringLiteral("127.0.0.1"), port);
            reader.send(c.request);
            reader.read(4096, 2s);
            std::this_thread::sleep_for(3s);
            reader.readToEnd(20s);
            return std::pair(bodyOf(reader.received), reader.end());
        });
        EXPECT_EQ(body.bytes, 4 * kMiB) << c.what;
        EXPECT_TRUE(body.whole) << c.what;
        EXPECT_EQ(end, PacedReader::End::closed) << c.what;
    }
}

TEST_F(SlowReaderTest, AReaderThatStopsReadingIsCutWithAResetNotAShortAnswer) {
    startServer({.firstPort = 0, .lastPort = 0, .limits = {.idleTimeout = 1s}});
    const auto [bytes, end] = offThread([&] {
        PacedReader reader(QStringLiteral("127.0.0.1"), port);
        reader.send("GET /api/garbage?ckSize=4 HTTP/1.0\r\n\r\n");
        reader.read(4096, 2s);
        std::this_thread::sleep_for(3s);  // three idle time-outs without reading
        reader.readToEnd(20s);
        return std::pair(reader.received.size(), reader.end());
    });
    EXPECT_LT(bytes, 4 * kMiB);
    EXPECT_EQ(end, PacedReader::End::reset);
    EXPECT_TRUE(testing::waitUntil([&] { return server().openConnectionCount() == 0; }));
}

TEST_F(SlowReaderTest, StoppingTheServerMidAnswerResetsTheReader) {
    auto reading = std::async(std::launch::async, [this] {
        PacedReader reader(QStringLiteral("127.0.0.1"), port);
        reader.send("GET /api/garbage?ckSize=64 HTTP/1.0\r\n\r\n");
        reader.read(4096, 2s);
        std::this_thread::sleep_for(1s);  // the server stops meanwhile
        reader.readToEnd(20s);
        return reader.end();
    });
    ASSERT_TRUE(testing::waitUntil([&] { return server().busyGuard().busy(); }));
    server().stop();
    EXPECT_EQ(offThread([&] { return reading.get(); }), PacedReader::End::reset);
}

TEST_F(SlowReaderTest, IpV4AndIpV6ClientsAreServedAndNamedInTheirPlainForm) {
    EXPECT_EQ(fetch("[::1]", "/api/info").status, 200);
    EXPECT_EQ(fetch("127.0.0.1", "/api/info").status, 200);
    // Never ::ffff:127.0.0.1: the IPv4 client reads as it would on an IPv4 socket.
    EXPECT_EQ(infoPeers, QStringList({"::1", "127.0.0.1"}));

    // An IPv6 client holds the server against an IPv4 one, and the other way round.
    auto holding = std::async(std::launch::async, [this] {
        PacedReader a(QStringLiteral("::1"), port);
        a.send("GET /api/garbage?ckSize=1024 HTTP/1.1\r\nHost: x\r\n\r\n");
        a.read(4096, 2s);
        std::this_thread::sleep_for(500ms);
    });
    ASSERT_TRUE(testing::waitUntil(
        [&] { return server().busyGuard().ownerIp() == QStringLiteral("::1"); }));
    EXPECT_EQ(fetch("127.0.0.1", "/api/garbage?ckSize=1").status, 409);
    offThread([&] {
        holding.get();
        return 0;
    });

    startServer({.firstPort = 0, .lastPort = 0});
    ASSERT_EQ(fetch("127.0.0.1", "/api/garbage?ckSize=1", {.keepBody = false}).status, 200);
    EXPECT_EQ(server().busyGuard().ownerIp(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(fetch("[::1]", "/api/garbage?ckSize=1").status, 409);
}

}  // namespace
}  // namespace tarvik
