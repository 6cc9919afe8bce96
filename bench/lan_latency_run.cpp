// One LAN test with the runner the program uses, printed as one JSON line: throughput, latency
// idle and under each load, the grade and responsiveness. With --no-probes the latency probe
// never runs (its first pause outlasts the run), so bench/lan_latency.sh can set the throughput
// of runs with probes against runs without them, in the same run of the bench.
//
//   tarvik-bench-lan-latency BASE_URL [--no-probes]

#include "client/speed_test_runner.h"
#include "core/latency_under_load.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>

namespace {

QString figure(std::optional<double> value) {
    return value ? QString::number(*value, 'f', 3) : QStringLiteral("null");
}

void print(const tarvik::TestProgress& done) {
    const tarvik::LatencyUnderLoadSummary latency =
        done.latency.value_or(tarvik::LatencyUnderLoadSummary{});
    const QString grade =
        latency.grade ? u'"' + tarvik::gradeLetter(*latency.grade) + u'"' : QStringLiteral("null");
    std::printf(
        "{\"dl_mbps\":%.3f,\"ul_mbps\":%.3f,\"ping_ms\":%.3f,\"latency_ms\":{\"idle\":%s,"
        "\"download\":%s,\"upload\":%s},\"bloat_ms\":%s,\"grade\":%s,\"rpm\":%s}\n",
        done.downloadMbps, done.uploadMbps, done.pingMs, qPrintable(figure(latency.idle)),
        qPrintable(figure(latency.download)), qPrintable(figure(latency.upload)),
        qPrintable(figure(latency.bloat)), qPrintable(grade), qPrintable(figure(done.rpm)));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool noProbes = args.removeAll(QStringLiteral("--no-probes")) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: %s BASE_URL [--no-probes]\n", argv[0]);
        return 2;
    }
    tarvik::SpeedTestRunner::Settings settings;
    if (noProbes) {
        settings.sampleInterval = std::chrono::hours(24);
    }
    tarvik::SpeedTestRunner runner(args.first(), settings);
    int status = 1;
    QObject::connect(
        &runner, &tarvik::SpeedTestRunner::progress, [&status](const tarvik::TestProgress& event) {
            if (event.phase == tarvik::TestPhase::done) {
                print(event);
                status = 0;
            } else if (event.phase == tarvik::TestPhase::error) {
                std::fprintf(stderr, "failed: %s\n", qPrintable(event.error.value_or(QString())));
            }
        });
    QObject::connect(&runner, &tarvik::SpeedTestRunner::finished, &app, &QCoreApplication::quit);
    runner.run();
    const int loop = QCoreApplication::exec();
    return loop != 0 ? loop : status;
}
