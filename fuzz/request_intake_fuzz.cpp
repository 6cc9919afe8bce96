// The test server's request intake: bytes from a client go through the real HttpConnection
// (http-parser, header limits, body plans) and the real TarvikServer routing (busy guard, the
// protocol handlers under api/, the web page's assets) on an AF_UNIX socket pair, so no network
// is touched. Whatever the bytes, the server answers only with well-formed status lines and the
// connection ends or waits for more.
//
// TarvikServer implements HttpRequestHandler privately (only its own connections call it); an
// explicit conversion to the base, which C++ allows for an inaccessible base, hands it to a
// connection the way its listener does, without a listening socket.
#include "fuzz_support.h"

#include "protocol/server_handlers.h"
#include "server/http_connection.h"
#include "server/tarvik_server.h"

#include <QAbstractEventDispatcher>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

using namespace tarvik;

namespace {

// How much of an answer is read before the client hangs up: enough for every head and a few
// download chunks, so a 1 GiB download costs no more than that.
constexpr qsizetype kReadCap = 256 * 1024;
constexpr int kMaxRounds = 20000;

struct Intake {
    std::chrono::steady_clock::time_point now{};
    int resultsStored = 0;
    std::unique_ptr<TarvikServer> server;

    Intake() {
        auto handlers = std::make_unique<ProtocolHandlers>(
            [] {
                return ServerIdentity{QStringLiteral("Tarvik on fuzz"), QStringLiteral("linux"),
                                      QStringLiteral("wifi")};
            },
            [this](const TestResultRecord&) { ++resultsStored; },
            [](const std::optional<QString>& ip) { return ip == QStringLiteral("127.0.0.1"); });
        TarvikServer::Settings settings;
        // Each input starts long after the last one: the busy guard never carries over.
        settings.clock = [this] { return now; };
        server = std::make_unique<TarvikServer>(std::move(handlers), settings);
    }

    HttpRequestHandler& handler() { return *(HttpRequestHandler*)server.get(); }  // see above
};

// Reads what the server wrote so far; false once the peer end is closed.
void drain(int fd, QByteArray& answer) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        if (answer.size() < 64) {
            answer.append(buffer, n);
        } else {
            answer.resize(answer.size() + n);  // only the start is checked; count the rest
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGPIPE, SIG_IGN);
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Intake intake;
    intake.now += std::chrono::hours(1);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        fuzz::fail("socketpair");
    }
    int client = fds[0];
    // The whole request is in the kernel's buffer before the server reads a byte; its pieces
    // still arrive in whatever reads the socket gives.
    const int bufferBytes = 1 << 20;
    ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    const size_t sent = size > 128 * 1024 ? 128 * 1024 : size;
    for (size_t at = 0; at < sent;) {
        const ssize_t n = ::write(client, data + at, sent - at);
        if (n <= 0) {
            break;
        }
        at += static_cast<size_t>(n);
    }
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);

    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(fds[1])) {
        fuzz::fail("QTcpSocket refused the socket pair");
    }
    HttpConnection::Limits limits;
    limits.writeHighWater = 64 * 1024;
    auto* connection = new HttpConnection(socket, intake.handler(), limits);
    bool closed = false;
    QObject::connect(connection, &HttpConnection::closed, [&closed] { closed = true; });

    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QByteArray answer;
    int idleRounds = 0;
    for (int round = 0; round < kMaxRounds && !closed; ++round) {
        if (client >= 0) {
            drain(client, answer);
            if (answer.size() > kReadCap) {
                ::close(client);  // the client has seen enough and hangs up
                client = -1;
            }
        }
        if (dispatcher->processEvents(QEventLoop::AllEvents)) {
            idleRounds = 0;
        } else if (++idleRounds >= 3) {
            break;  // waiting for more bytes or a timer: nothing more comes from this input
        }
    }
    if (client >= 0) {
        drain(client, answer);
        ::close(client);
    }
    delete connection;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    static const bool show = qEnvironmentVariableIsSet("TARVIK_FUZZ_SHOW");
    if (show) {  // for a person checking what the seeds reach
        fprintf(stderr, "answer: %lld bytes, %s\n", static_cast<long long>(answer.size()),
                answer.left(answer.indexOf('\r')).constData());
    }
    if (!answer.isEmpty() && !answer.startsWith("HTTP/1.1 ")) {
        fuzz::fail("the server wrote something other than a status line first");
    }
    return 0;
}
