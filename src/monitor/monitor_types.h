#pragma once

#include "core/latency_under_load.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvik {

enum class MonitorTargetKind { internet = 0, lanPeer = 1 };

// What the monitor tests: the internet speed test, or a Tarvik test server on the LAN.
struct MonitorTarget {
    MonitorTargetKind kind = MonitorTargetKind::internet;
    QString host;  // lanPeer only, trimmed; an IPv6 literal without its brackets
    int port = 0;  // lanPeer only
    // lanPeer only: the name the server was picked by (discovery knew it); none when typed.
    std::optional<QString> name;

    static MonitorTarget internet();
    // `host` as typed: an IPv6 literal with or without brackets.
    static MonitorTarget lanPeer(const QString& host, int port);

    // "http://" + host + ":" + port
    QString baseUrl() const;
    // host:port for a peer; the speed-test service's host name for the internet.
    QString detail() const;
    // host:port for a peer; "Internet speed test" for the internet.
    QString label() const;
    // What a person calls it: the server's name when known, else the label.
    QString shownName() const;

    bool operator==(const MonitorTarget&) const = default;
};

// One run of the monitor. A run that did not complete carries its reason in `error`.
struct MonitorSample {
    QDateTime at;
    std::optional<double> downloadMbps;
    std::optional<double> uploadMbps;
    std::optional<double> pingMs;
    std::optional<double> jitterMs;
    std::optional<QString> error;
    // A failed run: the phase it failed in ("ping", "download", "upload"), when the runner said.
    std::optional<QString> failedPhase;
    // A measured run: its latency under load and bufferbloat grade, and its responsiveness in
    // round trips per minute.
    std::optional<LatencyUnderLoadSummary> latencyUnderLoad;
    std::optional<double> rpm;
    // A LAN run: the name the server gave for itself, when it answered.
    std::optional<QString> peerName;

    // No error and a download figure; every other sample is a failed run.
    bool isMeasured() const { return !error && downloadMbps.has_value(); }
};

// The rule that decides when a series has slowed down for good.
struct RegressionSettings {
    int baselineWindow = 10;
    int minBaselineRuns = 5;
    double dropRatio = 0.7;
    int consecutiveRuns = 3;
    std::chrono::milliseconds cooldown = std::chrono::hours(6);
    // Failed runs in a row that make an outage; alerted once per outage, with no cooldown.
    int outageRuns = 2;

    // Runs needed before an alert is possible at all.
    int runsBeforeAlertPossible() const { return minBaselineRuns + consecutiveRuns; }
};

// What the latest evaluation of a series found.
struct MonitorAssessment {
    std::optional<double> baselineMbps;
    int baselineRuns = 0;
    // Newest measured runs that are low against their baseline; failed runs between them are
    // skipped, so a link that flaps between refusing and crawling still counts as slow.
    int lowStreak = 0;
    int failureStreak = 0;
    int runsUntilReady = RegressionSettings{}.runsBeforeAlertPossible();
    bool shouldAlert = false;
    std::optional<QDateTime> streakStartedAt;
    std::optional<double> latestMbps;
    // The oldest run of the current failure streak, when the newest run failed.
    std::optional<QDateTime> outageStartedAt;
    // Enough failed runs in a row, and this outage has not been alerted yet.
    bool shouldAlertOutage = false;
    // The newest run measured after an outage that was alerted: time for the recovery notice.
    bool outageEnded = false;
    // Runs in a row that failed before the newest one, when that ended an outage.
    int endedOutageRuns = 0;

    // Before the first run.
    static MonitorAssessment empty() { return MonitorAssessment{}; }
};

// What an alert says: a lasting slowdown, a target that stopped answering, or its return.
enum class MonitorAlertKind { regression, outage, recovery };

// A raised alert; figures the assessment lacked are 0.
struct MonitorAlert {
    QDateTime at;
    MonitorTarget target;
    double baselineMbps = 0;
    double latestMbps = 0;
    int streak = 0;
    MonitorAlertKind kind = MonitorAlertKind::regression;
    // What the alert calls the target: the server's own name once known; empty: the label.
    QString targetName;
    // outage and recovery: when the first failed run of the outage started.
    QDateTime outageSince;
    // outage: runs in a row that failed so far; recovery: runs that failed in all.
    int failedRuns = 0;
    // outage: why the last run failed, in the test's words.
    QString reason;
    // recovery: from the first failed run's start to the start of the run that measured again.
    std::chrono::milliseconds outageDuration{0};

    // How far below the baseline the latest run came, in percent; 0 without a usable baseline.
    double dropPercent() const;
};

// Where a monitoring session stands between and during its runs.
enum class MonitorSessionPhase { idle, running, waiting, stopped };

struct MonitorSessionStatus {
    MonitorSessionPhase phase = MonitorSessionPhase::idle;
    // running: when the run in flight started (none while the session is being made);
    // waiting: when the next run is due; stopped: when the session ended; idle: none.
    std::optional<QDateTime> at;
    int runs = 0;  // runs the session has completed
    int runsUntilReady = RegressionSettings{}.runsBeforeAlertPossible();
};

}  // namespace tarvik
