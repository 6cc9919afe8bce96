// CPU cost of Tarvik's HTTP client: downloads and then uploads GIB GiB with the same client code
// the speed tests use, and prints the process's CPU seconds for each.
//
//   tarvik-bench-client BASE_URL GIB
//       against a Tarvik server (plain HTTP): GET /api/garbage, POST /api/empty
//   tarvik-bench-client --service https://HOST:PORT --cacert FILE GIB
//       against the speed-service stand-in over TLS, trusting FILE:
//       GET /__down?bytes=1073741824 GIB times, one chunked POST /__up of GIB GiB

#include "net/http_await.h"
#include "net/http_client.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Where the bytes come from and go to.
struct Target {
    QString downloadUrl;  // one request brings 1 GiB
    QString uploadUrl;
    QString caFile;       // empty: the system's trust store
};

QCoro::Task<> measure(Target target, int gib, int& status) {
    tarvik::HttpClient client(tarvik::HttpClient::Options{.caFile = target.caFile});
    const qint64 total = static_cast<qint64>(gib) << 30;

    double before = cpuSeconds();
    qint64 received = 0;
    for (int i = 0; i < gib; ++i) {
        tarvik::HttpRequestSpec spec;
        spec.url = target.downloadUrl;
        spec.onBodyPiece = [&](const tarvik::HttpExchange&, qsizetype n) {
            received += n;
            return true;
        };
        const auto download = client.start(std::move(spec));
        try {
            co_await tarvik::waitForCompletion(*download);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "download failed: %s\n", e.what());
            status = 1;
        }
        if (download->status() != 200) {
            std::fprintf(stderr, "download answered HTTP %d\n", download->status());
            status = 1;
        }
    }
    std::printf("download %.3f GB cpu %.3f s\n", static_cast<double>(received) / 1e9,
                cpuSeconds() - before);

    before = cpuSeconds();
    const QByteArray payload(1024 * 1024, 'u');
    qint64 sent = 0;
    tarvik::HttpRequestSpec spec;
    spec.method = "POST";
    spec.url = target.uploadUrl;
    spec.bodySource = [&]() -> std::optional<QByteArrayView> {
        if (sent >= total) {
            return std::nullopt;
        }
        sent += 64 * 1024;
        return QByteArrayView(payload).first(64 * 1024);
    };
    const auto upload = client.start(std::move(spec));
    try {
        co_await tarvik::waitForCompletion(*upload);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "upload failed: %s\n", e.what());
        status = 1;
    }
    if (upload->status() != 200) {
        std::fprintf(stderr, "upload answered HTTP %d\n", upload->status());
        status = 1;
    }
    std::printf("upload %.3f GB cpu %.3f s\n", static_cast<double>(sent) / 1e9,
                cpuSeconds() - before);
    std::fflush(stdout);
    QCoreApplication::quit();
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s BASE_URL GIB\n"
                 "       %s --service https://HOST:PORT --cacert FILE GIB\n",
                 program, program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    Target target;
    QString service;
    while (args.size() > 1 && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--service")) {
            service = args.takeFirst();
        } else if (option == QLatin1String("--cacert")) {
            target.caFile = args.takeFirst();
        } else {
            return usage(argv[0]);
        }
    }
    if (service.isEmpty()) {
        if (args.size() != 2 || !target.caFile.isEmpty()) {
            return usage(argv[0]);
        }
        target.downloadUrl = args.at(0) + QStringLiteral("/api/garbage?ckSize=1024");
        target.uploadUrl = args.at(0) + QStringLiteral("/api/empty");
        args.removeFirst();
    } else {
        if (args.size() != 1) {
            return usage(argv[0]);
        }
        target.downloadUrl = service + QStringLiteral("/__down?bytes=1073741824");
        target.uploadUrl = service + QStringLiteral("/__up");
    }
    bool ok = false;
    const int gib = args.first().toInt(&ok);
    if (!ok || gib < 1) {
        return usage(argv[0]);
    }
    int status = 0;
    auto task = measure(target, gib, status);
    const int loop = QCoreApplication::exec();
    return loop != 0 ? loop : status;
}
