#pragma once

#include "client/speed_test_runner.h"
#include "internet/internet_consent.h"
#include "internet/internet_test_runner.h"
#include "monitor/monitor_types.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tarvik {

class HistoryWriter;

// How the runs of a monitoring session are made; the program uses the defaults, except for the
// engine thread and the network lookups that the app root hands over.
struct MonitorEngineSettings {
    QThread* engineThread = nullptr;  // where runners run; none: the caller's thread
    SpeedTestRunner::Settings lan;
    InternetSpeedTestRunner::Settings internet;  // the service and the certificates to trust
    std::function<QString()> networkTypeLookup;  // may throw: "unknown"; default "unknown"
    std::function<std::optional<QString>()> networkIdLookup;  // may throw: none; default ours
    // How runners are made; default: with the settings above.
    std::function<std::unique_ptr<SpeedTestRunner>(const QString& baseUrl)> lanRunnerFactory;
    std::function<std::unique_ptr<InternetSpeedTestRunner>(const InternetTestConsent&)>
        internetRunnerFactory;
};

// Runs one test of a target at a time and stops the one in flight. `run` never fails for an
// ordinary test failure: it answers a sample with the reason. After `cancel` every run answers
// at once with the stopped sample, so an engine serves one monitoring session.
struct MonitorEngine {
    std::function<QCoro::Task<MonitorSample>(MonitorTarget)> run;
    std::function<void()> cancel;
};

// "Stopped before the run finished."
QString monitorStoppedMessage();

// An engine that runs LAN tests, and internet tests when `consent` is given (without it an
// internet run sends nothing and answers the consent message), and hands each measured run to
// `history` when there is one, with the network facts read fresh for each record.
MonitorEngine engineRunner(std::optional<InternetTestConsent> consent, HistoryWriter* history,
                           MonitorEngineSettings settings = {});

}  // namespace tarvik
