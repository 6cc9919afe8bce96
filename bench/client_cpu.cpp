// CPU cost of Tarvik's HTTP client: downloads and then uploads GIB GiB against a Tarvik server
// with the same client code the speed test uses, and prints the process's CPU seconds for each.
//
//   tarvik-bench-client BASE_URL GIB

#include "net/http_await.h"
#include "net/http_client.h"

#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QCoro::Task<> measure(QString base, int gib) {
    tarvik::HttpClient client;
    const qint64 total = static_cast<qint64>(gib) << 30;

    double before = cpuSeconds();
    qint64 received = 0;
    for (int i = 0; i < gib; ++i) {
        tarvik::HttpRequestSpec spec;
        spec.url = base + QStringLiteral("/api/garbage?ckSize=1024");
        spec.onBodyPiece = [&](const tarvik::HttpExchange&, qsizetype n) {
            received += n;
            return true;
        };
        const auto download = client.start(std::move(spec));
        co_await tarvik::waitForCompletion(*download);
    }
    std::printf("download %.3f GB cpu %.3f s\n", static_cast<double>(received) / 1e9,
                cpuSeconds() - before);

    before = cpuSeconds();
    const QByteArray payload(1024 * 1024, 'u');
    qint64 sent = 0;
    tarvik::HttpRequestSpec spec;
    spec.method = "POST";
    spec.url = base + QStringLiteral("/api/empty");
    spec.bodySource = [&]() -> std::optional<QByteArrayView> {
        if (sent >= total) {
            return std::nullopt;
        }
        sent += 64 * 1024;
        return QByteArrayView(payload).first(64 * 1024);
    };
    const auto upload = client.start(std::move(spec));
    co_await tarvik::waitForCompletion(*upload);
    std::printf("upload %.3f GB cpu %.3f s\n", static_cast<double>(sent) / 1e9,
                cpuSeconds() - before);
    QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BASE_URL GIB\n", argv[0]);
        return 2;
    }
    auto task = measure(QString::fromLocal8Bit(argv[1]), std::atoi(argv[2]));
    return QCoreApplication::exec();
}
