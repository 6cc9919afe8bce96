// The ping monitor's ICMP echoes against the system's ping, and its TCP connects against blocking
// connects, in the same run on the same link. The monitor runs as in the program: through a
// PingMonitorController on an engine thread, once with that thread idle and once with it busy
// 3 ms of every 5 ms (a wake-up up to 3 ms late, which the kernel's receive timestamps must not
// show). ping(8) and the reference connects run half a second after each of the monitor's probes,
// so the two never overlap. Prints figures side by side; never fails on them.
//
//   tarvik-bench-icmp HOST TCP_PORT [ATTEMPTS]
//
// HOST must be an IPv4 address (bench/icmp_accuracy.sh runs this in the lab's tvk-a).

#include "ping/ping_monitor.h"
#include "ping/ping_monitor_controller.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Stats {
    int count = 0;
    double min = 0;
    double median = 0;
    double mean = 0;
};

Stats statsOf(std::vector<double> values) {
    Stats stats;
    if (values.empty()) {
        return stats;
    }
    std::sort(values.begin(), values.end());
    stats.count = int(values.size());
    stats.min = values.front();
    const size_t middle = values.size() / 2;
    stats.median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    double sum = 0;
    for (const double value : values) {
        sum += value;
    }
    stats.mean = sum / double(values.size());
    return stats;
}

// The engine thread kept busy: 3 ms of work every 5 ms.
class EngineLoad : public QObject {
public:
    explicit EngineLoad(QThread* thread) {
        moveToThread(thread);
        QMetaObject::invokeMethod(this, [this] {
            _timer = new QTimer(this);
            _timer->setTimerType(Qt::PreciseTimer);
            connect(_timer, &QTimer::timeout, this, [] {
                const double until = monotonicMs() + 3.0;
                while (monotonicMs() < until) {
                }
            });
            _timer->start(5);
        });
    }
    void stop() {
        QMetaObject::invokeMethod(
            this, [this] { _timer->stop(); }, Qt::BlockingQueuedConnection);
    }

private:
    QTimer* _timer = nullptr;
};

// The monitor's answered round trips over `attempts` probes.
std::vector<double> monitorRun(const QString& host, int port, tarvik::PingMethod method,
                               int attempts, QThread* engine) {
    tarvik::PingMonitorController controller({.engineThread = engine});
    controller.start(host, port, method);
    while (!controller.snapshot() || controller.snapshot()->attempts < attempts) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const tarvik::PingSnapshot last = *controller.snapshot();
    controller.stop();
    std::vector<double> times;
    for (const tarvik::PingSample& sample : last.samples) {
        if (sample.rttMs && tarvik::isAnswered(sample.outcome)) {
            times.push_back(*sample.rttMs);
        }
    }
    return times;
}

// ping(8), started half a second after the monitor: its "time=" figures.
std::vector<double> systemPing(QProcess& ping) {
    ping.waitForFinished(120000);
    std::vector<double> times;
    static const QRegularExpression time(QStringLiteral("time=([0-9.]+) ms"));
    for (auto it = time.globalMatch(QString::fromLocal8Bit(ping.readAllStandardOutput()));
         it.hasNext();) {
        times.push_back(it.next().captured(1).toDouble());
    }
    return times;
}

// Blocking connects timed around connect(), half a second after each of the monitor's probes.
std::vector<double> referenceConnects(const sockaddr_in& target, int attempts, double firstAt) {
    std::vector<double> times;
    for (int i = 0; i < attempts; ++i) {
        const double due = firstAt + 1000.0 * i;
        timespec at{};
        at.tv_sec = time_t(due / 1e3);
        at.tv_nsec = long((due - double(at.tv_sec) * 1e3) * 1e6);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const linger noLinger{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
        const double started = monotonicMs();
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        const double elapsed = monotonicMs() - started;
        if (rc == 0) {
            times.push_back(elapsed);
        }
        ::close(fd);
    }
    return times;
}

void print(const char* label, const Stats& ours, const char* referenceLabel, const Stats& ref) {
    std::printf(
        "%-28s n=%2d min %7.3f med %7.3f | %-16s n=%2d min %7.3f med %7.3f | diff min "
        "%+7.3f med %+7.3f\n",
        label, ours.count, ours.min, ours.median, referenceLabel, ref.count, ref.min, ref.median,
        ours.min - ref.min, ours.median - ref.median);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HOST TCP_PORT [ATTEMPTS]\n", argv[0]);
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int port = std::atoi(argv[2]);
    const int attempts = argc > 3 ? std::max(2, std::atoi(argv[3])) : 30;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, argv[1], &target.sin_addr) != 1) {
        std::fprintf(stderr, "%s: not an IPv4 address\n", argv[1]);
        return 2;
    }
    const tarvik::IcmpAccess access = tarvik::checkIcmpAccess();
    if (!access.available()) {
        std::fprintf(stderr, "%s\n", qPrintable(access.unavailableReason));
        return 1;
    }
    std::printf("%d attempts each; times in ms; ICMP socket: %s\n", attempts,
                *access.kind == tarvik::IcmpSocketKind::raw ? "raw" : "datagram");

    QThread engine;
    engine.start();
    for (const bool busy : {false, true}) {
        std::unique_ptr<EngineLoad> load;
        if (busy) {
            load = std::make_unique<EngineLoad>(&engine);
        }
        QProcess ping;
        QTimer::singleShot(500ms, [&] {
            ping.start(QStringLiteral("ping"),
                       {QStringLiteral("-n"), QStringLiteral("-c"), QString::number(attempts),
                        QStringLiteral("-i"), QStringLiteral("1"), host});
        });
        const std::vector<double> icmp =
            monitorRun(host, 0, tarvik::PingMethod::icmpEcho, attempts, &engine);
        print(busy ? "ICMP echo, engine busy" : "ICMP echo, engine idle", statsOf(icmp), "ping(8)",
              statsOf(systemPing(ping)));

        std::vector<double> reference;
        std::thread connects(
            [&] { reference = referenceConnects(target, attempts, monotonicMs() + 500); });
        const std::vector<double> tcp =
            monitorRun(host, port, tarvik::PingMethod::tcpConnect, attempts, &engine);
        connects.join();
        print(busy ? "TCP connect, engine busy" : "TCP connect, engine idle", statsOf(tcp),
              "connect()", statsOf(reference));
        if (load) {
            load->stop();
            load.release()->deleteLater();
        }
    }
    engine.quit();
    engine.wait();
    return 0;
}
