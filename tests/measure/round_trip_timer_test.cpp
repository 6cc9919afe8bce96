#include "measure/round_trip_timer.h"
#include "net/http_client.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// An HTTP server on a thread of its own that answers every request after kAnswerDelay, so an
// answer comes on time however late the test's thread gets round to reading it. The delay keeps
// the answer from arriving while libcurl still sends the request, where it would be read at once.
constexpr auto kAnswerDelay = 20ms;

class PromptServer {
public:
    PromptServer() {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(_listener, 4);
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { _serve(); });
    }
    ~PromptServer() {
        ::shutdown(_listener, SHUT_RDWR);
        _thread.join();
        ::close(_listener);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api/empty").arg(_port); }

private:
    void _serve() {
        for (int client; (client = ::accept(_listener, nullptr, nullptr)) >= 0;) {
            std::string pending;
            char buffer[4096];
            for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
                pending.append(buffer, static_cast<size_t>(n));
                for (size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
                    pending.erase(0, end + 4);
                    std::this_thread::sleep_for(kAnswerDelay);
                    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                    ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
                }
            }
            ::close(client);
        }
    }

    int _listener = -1;
    quint16 _port = 0;
    std::thread _thread;
};

struct Timed {
    std::chrono::microseconds roundTrip;
    std::chrono::microseconds seenAfter;  // by the test's thread, from start to completion
    bool byKernel;
};

// One request whose answer this thread reads only after `lateBy`, as a busy engine thread would.
Timed timeOne(HttpClient& client, const QString& url, std::chrono::milliseconds lateBy) {
    RoundTripTimer timer;
    HttpRequestSpec spec;
    spec.url = url;
    const auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<HttpExchange> exchange = timer.start(client, std::move(spec));
    std::this_thread::sleep_for(lateBy);
    EXPECT_TRUE(testing::waitUntil([&] { return exchange->isComplete(); }));
    EXPECT_EQ(exchange->status(), 200);
    return {
        timer.roundTrip(*exchange),
        std::chrono::duration_cast<std::chrono::microseconds>(exchange->completedAt() - started),
        timer.timedByKernel(*exchange)};
}

TEST(RoundTripTimer, ALateWakeUpAddsNothingOnAKeptConnection) {
    PromptServer server;
    HttpClient client;
    const Timed opening = timeOne(client, server.url(), 0ms);
    // The request that opens the connection is timed to its end, as before.
    EXPECT_FALSE(opening.byKernel);

    const Timed late = timeOne(client, server.url(), 250ms);
    EXPECT_GE(late.seenAfter, 250ms);  // the answer was read late...
    EXPECT_TRUE(late.byKernel);
    EXPECT_GE(late.roundTrip, kAnswerDelay);  // ...but it came when it was sent
    EXPECT_LT(late.roundTrip, 150ms);
}

TEST(RoundTripTimer, WithoutAKeptConnectionTheExchangeTimesItself) {
    PromptServer server;
    HttpClient client;
    const Timed first = timeOne(client, server.url(), 250ms);
    EXPECT_FALSE(first.byKernel);
    EXPECT_GE(first.roundTrip, 250ms);
}

}  // namespace
}  // namespace tarvik
