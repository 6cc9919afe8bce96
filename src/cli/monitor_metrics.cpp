#include "cli/monitor_metrics.h"

#include "cli/metrics_text.h"

#include <algorithm>

namespace tarvik {

namespace {

constexpr double kBytesPerMegabit = 1e6 / 8;  // Prometheus counts bytes, not bits
constexpr double kSecondsPerMs = 1e-3;

double gradePoints(BufferbloatGrade grade) {
    switch (grade) {
        case BufferbloatGrade::a:
            return 4;
        case BufferbloatGrade::b:
            return 3;
        case BufferbloatGrade::c:
            return 2;
        case BufferbloatGrade::d:
            return 1;
        case BufferbloatGrade::f:
            return 0;
    }
    return 0;
}

double unixSeconds(const QDateTime& at) {
    return static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0;
}

// A slowdown alert stands while the low streak that raised it lasts.
bool alertActive(const MonitorAssessment& a, const std::optional<QDateTime>& lastRegressionAt) {
    return lastRegressionAt && a.lowStreak > 0 && a.streakStartedAt &&
           *lastRegressionAt >= *a.streakStartedAt;
}

// An outage stands from its alert until a run measures again.
bool outageActive(const MonitorSnapshot& snapshot) {
    return snapshot.lastAlert && snapshot.lastAlert->kind == MonitorAlertKind::outage &&
           snapshot.assessment.failureStreak > 0;
}

bool sameAlert(const MonitorAlert& a, const MonitorAlert& b) {
    return a.at == b.at && a.kind == b.kind;
}

}  // namespace

MonitorMetrics::MonitorMetrics(MonitorTarget target) : _target(std::move(target)) {}

QString MonitorMetrics::kindLabel(const MonitorTarget& target) {
    return target.kind == MonitorTargetKind::internet ? QStringLiteral("internet")
                                                      : QStringLiteral("lan");
}

void MonitorMetrics::addRun(const MonitorSample& sample, const MonitorSnapshot& snapshot) {
    ++_runs;
    if (!sample.isMeasured()) {
        ++_failures[sample.failedPhase.value_or(QStringLiteral("unknown"))];
    }
    if (snapshot.lastAlert && !(_seenAlert && sameAlert(*_seenAlert, *snapshot.lastAlert))) {
        _seenAlert = snapshot.lastAlert;
        if (snapshot.lastAlert->kind == MonitorAlertKind::outage) {
            ++_outages;
        } else if (snapshot.lastAlert->kind == MonitorAlertKind::regression) {
            _lastRegressionAt = snapshot.lastAlert->at;
        }
    }
    _snapshot = snapshot;
}

QByteArray MonitorMetrics::text() const {
    const MetricsText::Labels target{{QStringLiteral("target"), _target.label()},
                                     {QStringLiteral("kind"), kindLabel(_target)}};
    const auto with = [&target](const QString& label, const QString& value) {
        MetricsText::Labels labels = target;
        labels.append({label, value});
        return labels;
    };
    MetricsText out;
    out.family(QStringLiteral("tarvik_monitor_runs_total"), QStringLiteral("counter"),
               QStringLiteral("Runs of this monitoring session that have ended, failed or not."));
    out.sample(target, static_cast<double>(_runs));
    out.family(QStringLiteral("tarvik_monitor_failures_total"), QStringLiteral("counter"),
               QStringLiteral("Runs that did not complete, by the phase they failed in."));
    for (auto it = _failures.cbegin(); it != _failures.cend(); ++it) {
        out.sample(with(QStringLiteral("phase"), it.key()), static_cast<double>(it.value()));
    }
    out.family(QStringLiteral("tarvik_monitor_outages_total"), QStringLiteral("counter"),
               QStringLiteral("Outages: two or more runs in a row that failed."));
    out.sample(target, static_cast<double>(_outages));
    out.family(QStringLiteral("tarvik_monitor_history_lost_total"), QStringLiteral("counter"),
               QStringLiteral("Measured runs whose history row could not be written."));
    out.sample(target, static_cast<double>(_historyLost));
    if (!_snapshot) {
        return out.bytes();
    }
    const QList<MonitorSample>& samples = _snapshot->samples;
    if (!samples.isEmpty()) {
        out.family(QStringLiteral("tarvik_monitor_last_run_timestamp_seconds"),
                   QStringLiteral("gauge"),
                   QStringLiteral("Unix time at which the newest run started."));
        out.sample(target, unixSeconds(samples.last().at));
        out.family(QStringLiteral("tarvik_monitor_last_run_success"), QStringLiteral("gauge"),
                   QStringLiteral("1 when the newest run measured, 0 when it failed."));
        out.sample(target, samples.last().isMeasured() ? 1 : 0);
    }
    const auto measured = std::find_if(samples.crbegin(), samples.crend(),
                                       [](const MonitorSample& s) { return s.isMeasured(); });
    if (measured != samples.crend()) {
        const MonitorSample& run = *measured;
        out.family(QStringLiteral("tarvik_monitor_last_measured_run_timestamp_seconds"),
                   QStringLiteral("gauge"),
                   QStringLiteral("Unix time at which the newest measured run started."));
        out.sample(target, unixSeconds(run.at));
        const struct {
            const char* name;
            const char* help;
            std::optional<double> value;
            double scale;
        } figures[] = {
            {"tarvik_monitor_download_bytes_per_second",
             "Download throughput of the newest measured run.", run.downloadMbps, kBytesPerMegabit},
            {"tarvik_monitor_upload_bytes_per_second",
             "Upload throughput of the newest measured run.", run.uploadMbps, kBytesPerMegabit},
            {"tarvik_monitor_ping_seconds", "Ping of the newest measured run.", run.pingMs,
             kSecondsPerMs},
            {"tarvik_monitor_jitter_seconds", "Jitter of the newest measured run.", run.jitterMs,
             kSecondsPerMs},
        };
        for (const auto& figure : figures) {
            if (figure.value) {
                out.family(QString::fromLatin1(figure.name), QStringLiteral("gauge"),
                           QString::fromLatin1(figure.help));
                out.sample(target, *figure.value * figure.scale);
            }
        }
        if (const std::optional<LatencyUnderLoadSummary>& latency = run.latencyUnderLoad) {
            out.family(QStringLiteral("tarvik_monitor_latency_under_load_seconds"),
                       QStringLiteral("gauge"),
                       QStringLiteral("Median latency of the newest measured run, idle and "
                                      "while downloading and uploading."));
            const QPair<const char*, std::optional<double>> loads[] = {
                {"idle", latency->idle},
                {"download", latency->download},
                {"upload", latency->upload}};
            for (const auto& [load, ms] : loads) {
                if (ms) {
                    out.sample(with(QStringLiteral("load"), QString::fromLatin1(load)),
                               *ms * kSecondsPerMs);
                }
            }
            if (latency->bloat) {
                out.family(QStringLiteral("tarvik_monitor_bufferbloat_seconds"),
                           QStringLiteral("gauge"),
                           QStringLiteral("Latency added under load in the newest measured run."));
                out.sample(target, *latency->bloat * kSecondsPerMs);
            }
            if (latency->grade) {
                out.family(QStringLiteral("tarvik_monitor_bufferbloat_grade"),
                           QStringLiteral("gauge"),
                           QStringLiteral("Bufferbloat grade of the newest measured run as "
                                          "points: A 4, B 3, C 2, D 1, F 0."));
                out.sample(with(QStringLiteral("grade"), gradeLetter(*latency->grade)),
                           gradePoints(*latency->grade));
            }
        }
        if (run.rpm) {
            out.family(QStringLiteral("tarvik_monitor_responsiveness_rpm"), QStringLiteral("gauge"),
                       QStringLiteral("Round trips per minute under load in the newest measured "
                                      "run."));
            out.sample(target, *run.rpm);
        }
    }
    const MonitorAssessment& assessment = _snapshot->assessment;
    if (assessment.baselineMbps) {
        out.family(QStringLiteral("tarvik_monitor_baseline_bytes_per_second"),
                   QStringLiteral("gauge"),
                   QStringLiteral("Median download of the recent measured runs that newer runs "
                                  "are compared with."));
        out.sample(target, *assessment.baselineMbps * kBytesPerMegabit);
    }
    out.family(QStringLiteral("tarvik_monitor_low_streak_runs"), QStringLiteral("gauge"),
               QStringLiteral("Newest runs in a row more than 30% below their baseline."));
    out.sample(target, assessment.lowStreak);
    out.family(QStringLiteral("tarvik_monitor_alert_active"), QStringLiteral("gauge"),
               QStringLiteral("1 while the low streak that raised an alert lasts."));
    out.sample(target, alertActive(assessment, _lastRegressionAt) ? 1 : 0);
    out.family(QStringLiteral("tarvik_monitor_outage_active"), QStringLiteral("gauge"),
               QStringLiteral("1 from an outage alert until a run measures again."));
    out.sample(target, outageActive(*_snapshot) ? 1 : 0);
    return out.bytes();
}

}  // namespace tarvik
