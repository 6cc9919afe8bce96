// tarvik-bench-scan LOCAL_IP: one full scan of LOCAL_IP's /24 with the program's settings;
// prints the sweep time, the whole scan's time, the CPU it used and the counts on one line, then
// each device found other than this one ("found: 10.0.0.1[22,80] 10.0.0.5[] ...").
// Only ever run inside a network namespace made for it (bench/scan.sh).
#include "scan/device_scanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvik-bench-scan LOCAL_IP\n");
        return 2;
    }
    using namespace tarvik;
    DeviceScanner scanner(
        QString::fromLatin1(argv[1]), [] { return QHash<QString, QString>(); },
        [] { return QList<DiscoveredServer>(); }, std::nullopt);
    QElapsedTimer clock;
    qint64 sweepMs = -1;
    ScanProgress last;
    QObject::connect(&scanner, &DeviceScanner::progress, [&](const ScanProgress& p) {
        if (p.phase == ScanPhase::resolving) {
            sweepMs = clock.elapsed();
        }
        last = p;
    });
    QObject::connect(&scanner, &DeviceScanner::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    const double cpuBefore = cpuSeconds();
    clock.start();
    scanner.scan();
    QCoreApplication::exec();
    int withPorts = 0;
    QStringList found;
    for (const LanDevice& d : last.devices) {
        withPorts += d.openPorts.isEmpty() ? 0 : 1;
        if (!d.isSelf) {
            QStringList ports;
            for (const int port : d.openPorts) {
                ports << QString::number(port);
            }
            found << d.ip + u'[' + ports.join(u',') + u']';
        }
    }
    std::printf("sweep_s=%.2f scan_s=%.2f cpu_s=%.3f probes=%d devices=%lld with_open_ports=%d\n",
                double(sweepMs) / 1000, double(clock.elapsed()) / 1000, cpuSeconds() - cpuBefore,
                last.probed, static_cast<long long>(last.devices.size()), withPorts);
    std::printf("found: %s\n", qPrintable(found.join(u' ')));
    return last.phase == ScanPhase::done ? 0 : 1;
}
