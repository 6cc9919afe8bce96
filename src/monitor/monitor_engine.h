#pragma once

#include "client/speed_test_runner.h"
#include "internet/internet_consent.h"
#include "internet/internet_test_runner.h"
#include "monitor/monitor_types.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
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
    // This machine's own addresses, to tell a peer that is this machine; default: ours.
    std::function<QStringList()> lanCandidates;
    // How long a LAN run waits for the peer's name before it goes on without it.
    std::chrono::milliseconds infoTimeout = std::chrono::seconds(3);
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
// `history` when there is one, with the network facts read fresh for each record. A LAN run is
// recorded as the interactive test records it: under the name the peer gives for itself (its
// address and port when it does not answer), with the peer's link type, this machine's own, and
// whether the peer is this machine.
MonitorEngine engineRunner(std::optional<InternetTestConsent> consent, HistoryWriter* history,
                           MonitorEngineSettings settings = {});

}  // namespace tarvik
