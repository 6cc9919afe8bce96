#include "support/speed_service_standin.h"

#include "net/errors.h"
#include "net/http_client.h"
#include "support/wait.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace tarvik::testing {
namespace {

using namespace std::chrono_literals;
using Behaviour = SpeedServiceStandIn::Behaviour;

// An exchange and the body bytes it has received so far.
struct Fetch {
    std::unique_ptr<HttpExchange> exchange;
    std::shared_ptr<qint64> received = std::make_shared<qint64>(0);

    bool complete() const { return exchange->isComplete(); }
    // Still incomplete, with nothing more arriving, after a while of turning the event loop.
    bool staysSilent() const {
        const qint64 before = *received;
        return !waitUntil([&] { return complete() || *received != before; }, 300ms);
    }
};

Fetch fetch(HttpClient& client, HttpRequestSpec spec) {
    Fetch f;
    spec.onBodyPiece = [received = f.received](const HttpExchange&, qsizetype n) {
        *received += n;
        return true;
    };
    f.exchange = client.start(std::move(spec));
    return f;
}

std::optional<ErrorKind> failureKind(const HttpExchange& exchange) {
    if (!exchange.error()) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(exchange.error());
    } catch (const NetError& e) {
        return e.kind();
    } catch (...) {
        return ErrorKind::other;
    }
}

// A chunked upload of `size` bytes, made in 64 KiB slices as the connection takes them.
HttpRequestSpec uploadOf(const QString& url, qint64 size) {
    auto slice = std::make_shared<QByteArray>(64 * 1024, 'u');
    auto left = std::make_shared<qint64>(size);
    return {.method = "POST",
            .url = url,
            .bodySource = [slice, left]() -> std::optional<QByteArrayView> {
                if (*left == 0) {
                    return std::nullopt;
                }
                const qint64 n = std::min<qint64>(*left, slice->size());
                *left -= n;
                return QByteArrayView(*slice).first(n);
            }};
}

class SpeedStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        _cert = TestCertificate::make(_dir.path());
        _service = std::make_unique<SpeedServiceStandIn>(
            SpeedServiceStandIn::Options{.certFile = _cert.certFile, .keyFile = _cert.keyFile});
        _service->start();
    }

    QString url(const char* pathAndQuery) const {
        return _service->origin() + QLatin1String(pathAndQuery);
    }
    HttpClient::Options trusting() const { return {.caFile = _cert.certFile}; }

    // Runs one exchange on a client that trusts the stand-in, to completion.
    Fetch run(HttpClient& client, HttpRequestSpec spec) {
        Fetch f = fetch(client, std::move(spec));
        EXPECT_TRUE(waitUntil([&] { return f.complete(); }, 20s));
        return f;
    }

    QTemporaryDir _dir;
    TestCertificate _cert;
    std::unique_ptr<SpeedServiceStandIn> _service;
};

TEST_F(SpeedStandIn, DownloadArrivesWholeWithTheConnectionsTcpStatistics) {
    constexpr qint64 size = 5'000'000;
    HttpClient client(trusting());
    const Fetch down = run(client, {.url = url("/__down?bytes=5000000")});
    ASSERT_EQ(down.exchange->state(), HttpExchange::State::finished);
    EXPECT_EQ(down.exchange->status(), 200);
    EXPECT_EQ(down.exchange->header("content-length"), QByteArray::number(size));
    EXPECT_EQ(*down.received, size);
    EXPECT_EQ(_service->downloadBytesSent(), size);

    const QRegularExpression cfL4(
        R"(^cfL4;desc="\?proto=TCP&rtt=(\d+)&min_rtt=(\d+)&rtt_var=(\d+)&sent=(\d+)&recv=(\d+))"
        R"(&lost=\d+&retrans=\d+&sent_bytes=\d+&recv_bytes=\d+&delivery_rate=\d+&cwnd=\d+)"
        R"(&unsent_bytes=0&cid=0&ts=0&x=0"$)");
    const auto timing = cfL4.match(QString::fromLatin1(down.exchange->header("server-timing")));
    ASSERT_TRUE(timing.hasMatch()) << down.exchange->header("server-timing").toStdString();
    // The handshake already gave the kernel round trips to measure.
    EXPECT_GT(timing.captured(1).toLongLong(), 0);
    EXPECT_GT(timing.captured(2).toLongLong(), 0);
    EXPECT_GT(timing.captured(4).toLongLong(), 0);
    EXPECT_GT(timing.captured(5).toLongLong(), 0);

    // A probe reuses the connection and is counted apart from downloads.
    const Fetch probe = run(client, {.url = url("/__down?bytes=0")});
    EXPECT_EQ(probe.exchange->status(), 200);
    EXPECT_EQ(*probe.received, 0);
    EXPECT_EQ(_service->probeRequests(), 1);
    EXPECT_EQ(_service->downloadRequests(), 1);
    EXPECT_EQ(_service->openConnections(), 1);
}

TEST_F(SpeedStandIn, UploadIsDrainedAndAnsweredAsScripted) {
    constexpr qint64 size = 3 * 1024 * 1024 + 123;
    struct Case {
        const char* name;
        Behaviour::Upload upload;
        double factor;
        int status;
        QByteArray byteCount;  // cf-meta-upload-bytes; empty: absent
    };
    const Case cases[] = {
        {"drain", Behaviour::Upload::drain, 1.0, 200, QByteArray::number(size)},
        {"drain, scaled", Behaviour::Upload::drain, 0.5, 200,
         QByteArray::number(std::llround(size * 0.5))},
        {"no byte count", Behaviour::Upload::noByteCount, 1.0, 200, {}},
        {"fail status", Behaviour::Upload::failStatus, 1.0, 403, {}},
    };
    HttpClient client(trusting());
    qint64 sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _service->setBehaviour({.upload = c.upload, .uploadByteCountFactor = c.factor});
        const Fetch up = run(client, uploadOf(url("/__up"), size));
        sent += size;
        EXPECT_EQ(up.exchange->status(), c.status);
        EXPECT_EQ(up.exchange->header("cf-meta-upload-bytes"), c.byteCount);
        EXPECT_EQ(_service->uploadBytesReceived(), sent);
    }
    EXPECT_EQ(_service->uploadRequests(), 4);
    EXPECT_EQ(_service->openConnections(), 1);  // the body was read to its end every time

    _service->setBehaviour({.upload = Behaviour::Upload::neverAnswer});
    const Fetch hung = fetch(client, uploadOf(url("/__up"), size));
    EXPECT_TRUE(waitUntil([&] { return _service->uploadBytesReceived() == sent + size; }));
    EXPECT_TRUE(hung.staysSilent());
}

TEST_F(SpeedStandIn, DownloadMisbehavesAsScripted) {
    constexpr qint64 size = 4'000'000;
    constexpr qint64 cut = 300'000;
    enum class Ends { finished, silent, reset };
    struct Case {
        const char* name;
        Behaviour::Download download;
        int status;
        std::optional<qint64> contentLength;
        std::optional<qint64> bodyBytes;  // none: a short text
        Ends ends;
    };
    const Case cases[] = {
        {"fail status", Behaviour::Download::failStatus, 503, std::nullopt, std::nullopt,
         Ends::finished},
        {"empty body", Behaviour::Download::emptyBody, 200, 0, 0, Ends::finished},
        {"stall", Behaviour::Download::stallAfter, 200, size, cut, Ends::silent},
        {"break", Behaviour::Download::breakAfter, 200, size, cut, Ends::reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _service->setBehaviour(
            {.download = c.download, .downloadStatus = c.status, .cutAfterBytes = cut});
        HttpClient client(trusting());
        Fetch down = fetch(client, {.url = url("/__down?bytes=4000000")});
        if (c.ends == Ends::silent) {
            ASSERT_TRUE(waitUntil([&] { return *down.received == cut; }));
            EXPECT_TRUE(down.staysSilent());
            EXPECT_EQ(_service->openConnections(), 1);
            down.exchange->abort();
        }
        ASSERT_TRUE(waitUntil([&] { return down.complete(); }));
        EXPECT_EQ(down.exchange->status(), c.status);
        if (c.contentLength) {
            EXPECT_EQ(down.exchange->header("content-length"),
                      QByteArray::number(*c.contentLength));
        }
        if (c.bodyBytes) {
            EXPECT_EQ(*down.received, *c.bodyBytes);
        } else {
            EXPECT_GT(*down.received, 0);
            EXPECT_LT(*down.received, 100);
        }
        if (c.ends == Ends::finished) {
            EXPECT_EQ(down.exchange->state(), HttpExchange::State::finished);
        } else if (c.ends == Ends::reset) {
            EXPECT_EQ(failureKind(*down.exchange), ErrorKind::reset);
        }
        client.close();
        EXPECT_TRUE(waitUntil([&] { return _service->openConnections() == 0; }));
    }
}

TEST_F(SpeedStandIn, ProbesMisbehaveAsScripted) {
    HttpClient client(trusting());
    _service->setBehaviour({.probe = Behaviour::Probe::failStatus, .probeStatus = 429});
    EXPECT_EQ(run(client, {.url = url("/__down?bytes=0")}).exchange->status(), 429);

    _service->setBehaviour({.probeDelay = 300ms});
    const auto asked = std::chrono::steady_clock::now();
    const Fetch delayed = run(client, {.url = url("/__down?bytes=999")});
    EXPECT_EQ(delayed.exchange->status(), 200);
    EXPECT_EQ(*delayed.received, 999);
    EXPECT_GE(delayed.exchange->completedAt() - asked, 300ms);

    _service->setBehaviour({.probe = Behaviour::Probe::hangAfterFirst});
    EXPECT_EQ(run(client, {.url = url("/__down?bytes=10")}).exchange->status(), 200);
    const Fetch hung = fetch(client, {.url = url("/__down?bytes=10")});
    EXPECT_TRUE(hung.staysSilent());
    EXPECT_EQ(_service->probeRequests(), 4);
    EXPECT_EQ(_service->downloadRequests(), 0);
}

TEST_F(SpeedStandIn, ServesTheTraceAndNothingElse) {
    _service->setBehaviour({.traceStatus = 200, .traceBody = "h=standin\ncolo=XYZ\n"});
    HttpClient client(trusting());
    const Fetch trace = run(client, {.url = url("/cdn-cgi/trace"), .keepBody = true});
    EXPECT_EQ(trace.exchange->status(), 200);
    EXPECT_EQ(trace.exchange->header("content-type"), QByteArrayLiteral("text/plain"));
    EXPECT_EQ(trace.exchange->body(), QByteArrayLiteral("h=standin\ncolo=XYZ\n"));
    EXPECT_EQ(_service->traceRequests(), 1);

    const std::pair<const char*, int> others[] = {
        {"/__down", 400}, {"/__down?bytes=x", 400}, {"/__up", 404}, {"/cdn-cgi/other", 404}};
    for (const auto& [path, status] : others) {
        EXPECT_EQ(run(client, {.url = url(path)}).exchange->status(), status) << path;
    }
}

TEST_F(SpeedStandIn, AClientTrustingAnotherCertificateFailsTheHandshake) {
    QTemporaryDir otherDir;
    ASSERT_TRUE(otherDir.isValid());
    const TestCertificate other = TestCertificate::make(otherDir.path());
    HttpClient client({.caFile = other.certFile});
    const Fetch refused = run(client, {.url = url("/cdn-cgi/trace")});
    EXPECT_EQ(failureKind(*refused.exchange), ErrorKind::tls);
    EXPECT_EQ(_service->traceRequests(), 0);
    EXPECT_TRUE(waitUntil([&] { return _service->openConnections() == 0; }));
}

TEST_F(SpeedStandIn, CountsConnectionsUntilEachPeerHasClosedIt) {
    int lastSignalled = -1;
    QObject::connect(_service.get(), &SpeedServiceStandIn::connectionCountChanged,
                     [&](int open) { lastSignalled = open; });
    HttpClient idle(trusting());
    HttpClient abandoning(trusting());
    EXPECT_EQ(run(idle, {.url = url("/__down?bytes=1")}).exchange->status(), 200);

    // A download the client gives up on while the service still has plenty to send.
    Fetch big = fetch(abandoning, {.url = url("/__down?bytes=2000000000")});
    ASSERT_TRUE(waitUntil([&] { return *big.received > 0; }));
    EXPECT_EQ(_service->openConnections(), 2);
    EXPECT_EQ(lastSignalled, 2);
    big.exchange->abort();
    EXPECT_TRUE(waitUntil([&] { return _service->openConnections() == 1; }));

    idle.close();
    EXPECT_TRUE(waitUntil([&] { return _service->openConnections() == 0; }));
    EXPECT_EQ(lastSignalled, 0);
}

}  // namespace
}  // namespace tarvik::testing
