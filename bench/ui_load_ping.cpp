// Ping and jitter of a full LAN test driven by the ClientController, with the runner on the
// engine thread: once with an idle UI thread, once with the UI thread blocked for 30 ms every
// 100 ms, and for reference once with the runner on that loaded UI thread itself.
//
//   tarvik-bench-ui-load

#include "client/client_controller.h"
#include "client/speed_test_runner.h"
#include "history/history_writer.h"
#include "protocol/server_handlers.h"
#include "server/tarvik_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Figures {
    double pingMs = 0;
    double jitterMs = 0;
    double downloadMbps = 0;
};

QCoro::Task<> measure(tarvik::ClientController& client, Figures& out, bool& done) {
    co_await client.runTest();
    if (client.result()) {
        out = {client.result()->pingMs, client.result()->jitterMs, client.result()->downloadMbps};
    }
    done = true;
}

Figures run(quint16 port, QThread* engine, bool loadUi, tarvik::HistoryWriter& history) {
    tarvik::ClientController client(
        [] { return QStringLiteral("bench"); },
        std::make_unique<tarvik::TarvikDiscovery>(
            [](QString) -> QCoro::Task<std::unique_ptr<tarvik::MdnsBrowse>> {
                throw std::runtime_error("no browsing in this benchmark");
            }),
        history, {.engineThread = engine});
    client.select({"bench", "linux", "127.0.0.1", port});

    QTimer load;  // a busy screen: 30 ms of drawing every 100 ms
    load.setInterval(100);
    QObject::connect(&load, &QTimer::timeout, [] { std::this_thread::sleep_for(30ms); });
    if (loadUi) {
        load.start();
    }
    Figures figures;
    bool done = false;
    auto task = measure(client, figures, done);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    tarvik::HistoryWriter history(dir.filePath("bench.db"));

    // The server stands for the other machine: a thread of its own, never blocked here.
    QThread serverThread;
    serverThread.start();
    auto server = std::make_unique<tarvik::TarvikServer>(
        std::make_unique<tarvik::ProtocolHandlers>(
            [] {
                return tarvik::ServerIdentity{"bench", "linux", "ethernet"};
            },
            [](const tarvik::TestResultRecord&) {},
            [](const std::optional<QString>&) { return false; }),
        tarvik::TarvikServer::Settings{.firstPort = 0, .lastPort = 0});
    server->moveToThread(&serverThread);
    quint16 port = 0;
    QMetaObject::invokeMethod(
        server.get(), [&] { port = server->start(); }, Qt::BlockingQueuedConnection);

    QThread engine;
    engine.start();
    const Figures idle = run(port, &engine, false, history);
    const Figures loaded = run(port, &engine, true, history);
    const Figures onUi = run(port, nullptr, true, history);

    std::printf("%-40s %9s %9s %12s\n", "run", "ping ms", "jitter ms", "download");
    std::printf("%-40s %9.3f %9.3f %12.1f\n", "engine thread, idle UI thread", idle.pingMs,
                idle.jitterMs, idle.downloadMbps);
    std::printf("%-40s %9.3f %9.3f %12.1f\n", "engine thread, UI blocked 30 of 100 ms",
                loaded.pingMs, loaded.jitterMs, loaded.downloadMbps);
    std::printf("%-40s %9.3f %9.3f %12.1f\n", "(reference) runner on the blocked UI thread",
                onUi.pingMs, onUi.jitterMs, onUi.downloadMbps);
    std::printf("loaded ping - idle ping = %+.3f ms (target within 0.5 ms)\n",
                loaded.pingMs - idle.pingMs);

    tarvik::TarvikServer* raw = server.release();
    QMetaObject::invokeMethod(
        raw, [raw] { delete raw; }, Qt::BlockingQueuedConnection);
    engine.quit();
    engine.wait();
    serverThread.quit();
    serverThread.wait();
    return 0;
}
