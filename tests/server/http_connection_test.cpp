#include "server/http_connection.h"

#include "support/http_test_client.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// An endless stream of shared 1 MiB pieces that counts how many it has handed out.
class EndlessStream : public ResponseStream {
public:
    explicit EndlessStream(int& served) : _served(served) {}
    std::optional<QByteArray> next() override {
        ++_served;
        return _piece;
    }

private:
    const QByteArray _piece{1024 * 1024, 'g'};
    int& _served;
};

class EndlessHandler : public HttpRequestHandler {
public:
    Plan plan(const HttpRequest&, const QString&) override { return {}; }
    HttpResponse respond(const HttpRequest&, const QString&, const QByteArray&) override {
        HttpResponse response;
        response.stream = std::make_shared<EndlessStream>(served);
        return response;
    }
    int served = 0;
};

TEST(HttpConnection, ASlowReaderHoldsBackTheStream) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    EndlessHandler handler;
    std::unique_ptr<HttpConnection> connection;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        connection = std::make_unique<HttpConnection>(listener.nextPendingConnection(), handler,
                                                      HttpConnection::Limits{});
    });

    testing::RawConnection reader(listener.serverPort());
    reader.send("GET /endless HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(testing::waitUntil([&] { return handler.served > 0; }));
    testing::waitUntil([] { return false; }, 500ms);  // let the server push all it will

    // What is queued is bounded by the write limit plus the kernel's socket buffers, not by the
    // stream, which never ends.
    EXPECT_LT(handler.served, 32);
    const int before = handler.served;
    EXPECT_FALSE(reader.receiveSome(1024 * 1024, 1s).isEmpty());
    int drained = 0;
    while (drained < 16 * 1024 * 1024) {
        drained += static_cast<int>(reader.receiveSome(1024 * 1024, 1s).size());
        QCoreApplication::processEvents();
    }
    EXPECT_GT(handler.served, before);  // reading lets the stream go on
}

}  // namespace
}  // namespace tarvik
