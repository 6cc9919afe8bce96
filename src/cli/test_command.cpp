#include "cli/test_command.h"

#include "cli/signal_watcher.h"
#include "client/speed_test_runner.h"
#include "core/format.h"

#include <QCoreApplication>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace tarvik {

namespace {

void printLine(const QString& line, FILE* stream = stdout) {
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stream);
}

// "http://host:port" with no path and no trailing slash, or none when it is not one.
std::optional<QString> baseUrlOf(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty() ||
        (url.path() != QLatin1String("") && url.path() != QLatin1String("/")) ||
        url.hasQuery()) {
        return std::nullopt;
    }
    return url.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
}

QString jsonOf(const TestProgress& last) {
    nlohmann::ordered_json out;
    out["phase"] = testPhaseName(last.phase).toStdString();
    out["ping_ms"] = last.pingMs;
    out["jitter_ms"] = last.jitterMs;
    out["dl_mbps"] = last.downloadMbps;
    out["ul_mbps"] = last.uploadMbps;
    if (last.failedPhase) {
        out["failed_phase"] = testPhaseName(*last.failedPhase).toStdString();
    }
    if (last.error) {
        out["error"] = last.error->toStdString();
    }
    return QString::fromStdString(out.dump());
}

void printSummary(const TestProgress& done) {
    printLine(QStringLiteral("Ping      ") + formatMs(done.pingMs));
    printLine(QStringLiteral("Jitter    ") + formatMs(done.jitterMs));
    printLine(QStringLiteral("Download  ") + formatMbps(done.downloadMbps));
    printLine(QStringLiteral("Upload    ") + formatMbps(done.uploadMbps));
}

}  // namespace

int runTestCommand(const QStringList& arguments) {
    QStringList rest = arguments;
    const bool json = rest.removeAll(QStringLiteral("--json")) > 0;
    if (rest.size() != 1) {
        return 2;
    }
    const std::optional<QString> baseUrl = baseUrlOf(rest.first());
    if (!baseUrl) {
        printLine(QStringLiteral("tarvik-cli: not a server address: ") + rest.first(), stderr);
        return 2;
    }

    SignalWatcher watcher;
    SpeedTestRunner runner(*baseUrl);
    std::optional<TestPhase> shownPhase;
    TestProgress last;
    QObject::connect(&runner, &SpeedTestRunner::progress, [&](const TestProgress& event) {
        last = event;
        const bool measuring = event.phase == TestPhase::ping ||
                               event.phase == TestPhase::download ||
                               event.phase == TestPhase::upload;
        if (!json && measuring && shownPhase != event.phase) {
            shownPhase = event.phase;
            printLine(QStringLiteral("Measuring %1\u2026").arg(testPhaseName(event.phase)));
        }
    });
    QObject::connect(&runner, &SpeedTestRunner::finished, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &runner,
                     &SpeedTestRunner::cancel);
    runner.run();
    QCoreApplication::exec();

    if (json) {
        printLine(jsonOf(last));
    }
    if (last.phase == TestPhase::done) {
        if (!json) {
            printSummary(last);
        }
        return 0;
    }
    if (last.phase == TestPhase::error) {
        if (!json) {
            printLine(QStringLiteral("Test failed during %1: %2")
                          .arg(testPhaseName(last.failedPhase.value_or(TestPhase::error)),
                               last.error.value_or(QString())),
                      stderr);
        }
        return 1;
    }
    if (!json) {
        printLine(QStringLiteral("Test cancelled"), stderr);
    }
    return 1;
}

}  // namespace tarvik
