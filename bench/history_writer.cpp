// How many rows a second the history writer gets into a file, against the same rows written one
// transaction each (how it wrote them before it took them in batches), in the same run. Both
// write to a real SQLite file in a temporary directory; the writer is handed every row at once,
// as a server is when many results come in while another process holds the file.
//
//   tarvik-bench-history-writer [ROWS]

#include "history/history_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

using namespace tarvik;

namespace {

NewLanResult row(int i) {
    return {.direction = QStringLiteral("received"),
            .myRole = QStringLiteral("server"),
            .peerName = QStringLiteral("Peer %1").arg(i % 50),
            .peerKind = QStringLiteral("app"),
            .dlMbps = 100.0 + i % 800,
            .ulMbps = 80.0 + i % 600,
            .pingMs = 1.0 + i % 7,
            .jitterMs = 0.2,
            .networkType = QStringLiteral("wifi"),
            .networkId = QStringLiteral("192.168.1.0/24")};
}

double perSecond(int rows, const QElapsedTimer& clock) {
    return rows / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir dir;

    HistoryStore single(dir.filePath(QStringLiteral("single.db")));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rows; ++i) {
        single.insert(row(i));
    }
    const double reference = perSecond(rows, clock);

    HistoryWriter::Settings settings;
    settings.maxPending = rows;
    HistoryWriter writer(dir.filePath(QStringLiteral("batched.db")), settings);
    const HistoryWriter::Origin origin{.failurePrefix = QStringLiteral("bench:")};
    clock.restart();
    for (int i = 0; i < rows; ++i) {
        writer.write(row(i), origin);
    }
    while (writer.pending() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double batched = perSecond(rows, clock);
    const int lost = writer.close().count;

    std::printf("%d rows, each table kept to its newest %d\n", rows, HistoryStore::kMaxRows);
    std::printf("one transaction a row (before)   %9.0f rows/s\n", reference);
    std::printf("history writer, batched (after)  %9.0f rows/s  (%.1f x, %d lost)\n", batched,
                batched / reference, lost);
    return lost == 0 ? 0 : 1;
}
