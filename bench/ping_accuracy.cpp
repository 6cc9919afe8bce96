// The ping monitor's round trips and pacing against plain blocking connects made in the same run.
// The monitor runs as in the program: through a PingMonitorController on an engine thread, once
// with an idle UI thread and once with the UI thread blocked 30 ms of every 100 ms; for
// reference, once more on that blocked UI thread itself. Meanwhile a thread of its own makes
// one blocking connect per second, half a second after the monitor's (so the two never
// overlap), timed with clock_gettime around connect(). Prints figures; never fails on them.
//
//   tarvik-bench-ping HOST LISTENING_PORT REFUSING_PORT [ATTEMPTS]
//
// HOST must be an IPv4 address (bench/ping_accuracy.sh runs this in the lab's tvk-a).

#include "ping/ping_monitor.h"
#include "ping/ping_monitor_controller.h"

#include <QCoreApplication>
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
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Stats {
    int count = 0;
    double min = 0;
    double mean = 0;
    double median = 0;
    double max = 0;
};

Stats statsOf(const std::vector<double>& values) {
    Stats stats;
    if (values.empty()) {
        return stats;
    }
    stats.count = int(values.size());
    stats.min = *std::min_element(values.begin(), values.end());
    stats.max = *std::max_element(values.begin(), values.end());
    double sum = 0;
    for (const double value : values) {
        sum += value;
    }
    stats.mean = sum / double(values.size());
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    stats.median =
        sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    return stats;
}

// The start of every attempt, as the engine thread saw it.
struct StartTimes {
    std::mutex lock;
    std::vector<double> ms;

    void note() {
        const double now = monotonicMs();
        const std::lock_guard guard(lock);
        ms.push_back(now);
    }
    std::vector<double> gaps() {
        const std::lock_guard guard(lock);
        std::vector<double> result;
        for (size_t i = 1; i < ms.size(); ++i) {
            result.push_back(ms[i] - ms[i - 1]);
        }
        return result;
    }
};

// One blocking connect, timed around connect() alone; closed with a reset, as the probe does.
struct Reference {
    std::vector<double> ms;
    int unexpected = 0;  // connects that did not end as the port should
};

void referenceConnect(const sockaddr_in& target, bool listening, Reference& out) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ++out.unexpected;
        return;
    }
    const linger noLinger{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    const double started = monotonicMs();
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    const double elapsed = monotonicMs() - started;
    const int error = rc == 0 ? 0 : errno;
    ::close(fd);
    if ((listening && error == 0) || (!listening && error == ECONNREFUSED)) {
        out.ms.push_back(elapsed);
    } else {
        ++out.unexpected;
    }
}

struct Run {
    std::vector<double> monitorMs;
    int monitorUnanswered = 0;
    std::vector<double> gapsMs;
    Reference reference;
};

Run run(const QString& host, const sockaddr_in& target, bool listening, int attempts,
        QThread* engine, bool loadUi) {
    auto starts = std::make_shared<StartTimes>();
    tarvik::PingMonitorController controller(
        {.engineThread = engine, .settings = [starts] {
             tarvik::PingMonitorSettings settings;
             settings.probe = [starts](QString host, int port, milliseconds timeout) {
                 starts->note();
                 return tarvik::tcpPingProbe(std::move(host), port, timeout);
             };
             return settings;
         }});

    QTimer load;  // a busy screen: 30 ms of drawing every 100 ms
    load.setInterval(100);
    QObject::connect(&load, &QTimer::timeout, [] { std::this_thread::sleep_for(30ms); });
    if (loadUi) {
        load.start();
    }

    Run result;
    // Half a second after each of the monitor's attempts, one of its own.
    const double firstReference = monotonicMs() + 500;
    std::thread referenceThread([&] {
        for (int i = 0; i < attempts; ++i) {
            const double due = firstReference + 1000.0 * i;
            timespec at{};
            at.tv_sec = time_t(due / 1e3);
            at.tv_nsec = long((due - double(at.tv_sec) * 1e3) * 1e6);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            referenceConnect(target, listening, result.reference);
        }
    });

    controller.start(host, ntohs(target.sin_port));
    while (!controller.snapshot() || controller.snapshot()->attempts < attempts) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const tarvik::PingSnapshot last = *controller.snapshot();
    controller.stop();
    load.stop();
    referenceThread.join();

    for (const tarvik::PingSample& sample : last.samples) {
        if (sample.rttMs && sample.outcome == (listening ? tarvik::PingOutcome::connected
                                                         : tarvik::PingOutcome::refused)) {
            result.monitorMs.push_back(*sample.rttMs);
        } else {
            ++result.monitorUnanswered;
        }
    }
    result.gapsMs = starts->gaps();
    return result;
}

void print(const char* label, const Run& r) {
    const Stats m = statsOf(r.monitorMs);
    const Stats ref = statsOf(r.reference.ms);
    const Stats gaps = statsOf(r.gapsMs);
    std::printf(
        "%-31s %7.3f %7.3f %7.3f %7.3f | %7.3f %7.3f %7.3f %7.3f | %+7.3f %+7.3f %6.3f "
        "| %8.3f %8.3f %8.3f\n",
        label, m.min, m.mean, m.median, m.max, ref.min, ref.mean, ref.median, ref.max,
        m.mean - ref.mean, m.median - ref.median, ref.mean > 0 ? m.mean / ref.mean : 0.0, gaps.mean,
        gaps.min, gaps.max);
    if (r.monitorUnanswered > 0 || r.reference.unexpected > 0) {
        std::printf("%-31s   (monitor: %d attempts not answered as expected; reference: %d)\n", "",
                    r.monitorUnanswered, r.reference.unexpected);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HOST LISTENING_PORT REFUSING_PORT [ATTEMPTS]\n", argv[0]);
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int attempts = argc > 4 ? std::max(2, std::atoi(argv[4])) : 30;
    auto targetOf = [&](const char* port) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(uint16_t(std::atoi(port)));
        if (::inet_pton(AF_INET, argv[1], &target.sin_addr) != 1) {
            std::fprintf(stderr, "%s: not an IPv4 address\n", argv[1]);
            std::exit(2);
        }
        return target;
    };
    const sockaddr_in listening = targetOf(argv[2]);
    const sockaddr_in refusing = targetOf(argv[3]);

    QThread engine;
    engine.start();
    std::printf("%d attempts each; times in ms; reference: blocking connect() in the same run\n",
                attempts);
    std::printf("%-31s %31s | %31s | %22s | %26s\n", "run", "monitor min/avg/med/max",
                "reference min/avg/med/max", "avg diff, med diff, ratio",
                "start-to-start mean/min/max");
    std::fflush(stdout);
    const struct {
        const char* label;
        const sockaddr_in& target;
        bool listening;
        bool onEngine;
        bool loadUi;
    } runs[] = {
        {"listening, engine, idle UI", listening, true, true, false},
        {"refusing,  engine, idle UI", refusing, false, true, false},
        {"listening, engine, UI blocked", listening, true, true, true},
        {"refusing,  engine, UI blocked", refusing, false, true, true},
        {"(listening, on the blocked UI)", listening, true, false, true},
    };
    for (const auto& r : runs) {
        print(r.label,
              run(host, r.target, r.listening, attempts, r.onEngine ? &engine : nullptr, r.loadUi));
        std::fflush(stdout);
    }
    engine.quit();
    engine.wait();
    return 0;
}
