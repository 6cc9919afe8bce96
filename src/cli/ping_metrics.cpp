#include "cli/ping_metrics.h"

#include "cli/metrics_text.h"

#include <limits>

namespace tarvik {

PingMetrics::PingMetrics(const QString& host, int port)
    : _target((host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port)),
      _buckets(bucketBounds().size(), 0) {}

const QList<double>& PingMetrics::bucketBounds() {
    static const QList<double> bounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
                                         0.025,  0.05,    0.1,    0.25,  0.5,    1,     2};
    return bounds;
}

void PingMetrics::add(const PingSample& sample, const PingSnapshot& snapshot) {
    if (isAnswered(sample.outcome)) {
        ++_answered;
    } else if (sample.outcome == PingOutcome::timeout) {
        ++_lost;
    } else {
        ++_unsent;
    }
    if (sample.rttMs) {
        const double seconds = *sample.rttMs / 1000.0;
        ++_timed;
        _secondsSum += seconds;
        const QList<double>& bounds = bucketBounds();
        for (qsizetype k = 0; k < bounds.size(); ++k) {
            if (seconds <= bounds[k]) {
                ++_buckets[k];
                break;
            }
        }
    }
    _windowLossPercent = snapshot.summary.lossPercent;
}

QByteArray PingMetrics::text() const {
    const MetricsText::Labels target{{QStringLiteral("target"), _target},
                                     {QStringLiteral("kind"), QStringLiteral("ping")}};
    MetricsText out;
    const struct {
        const char* name;
        const char* help;
        qint64 count;
    } counters[] = {
        {"tarvik_ping_probes_sent_total", "Probes that left this machine, answered or lost.",
         _answered + _lost},
        {"tarvik_ping_probes_answered_total", "Probes the host answered (connected or refused).",
         _answered},
        {"tarvik_ping_probes_lost_total", "Probes that had no answer within the time-out.", _lost},
        {"tarvik_ping_probes_unsent_total",
         "Attempts that could not be sent (no route, unknown name, blocked here).", _unsent},
    };
    for (const auto& counter : counters) {
        out.family(QString::fromLatin1(counter.name), QStringLiteral("counter"),
                   QString::fromLatin1(counter.help));
        out.sample(target, static_cast<double>(counter.count));
    }
    if (_windowLossPercent) {
        out.family(QStringLiteral("tarvik_ping_window_loss_ratio"), QStringLiteral("gauge"),
                   QStringLiteral("Lost among the answered and lost probes of the last 60 "
                                  "attempts, 0 to 1."));
        out.sample(target, *_windowLossPercent / 100.0);
    }
    if (_timed > 0) {
        out.family(QStringLiteral("tarvik_ping_rtt_seconds"), QStringLiteral("histogram"),
                   QStringLiteral("Round-trip time of the TCP handshake of answered probes."));
        qint64 cumulative = 0;
        const QList<double>& bounds = bucketBounds();
        for (qsizetype k = 0; k < bounds.size(); ++k) {
            cumulative += _buckets[k];
            MetricsText::Labels labels = target;
            labels.append({QStringLiteral("le"), formatMetricValue(bounds[k])});
            out.sample(labels, static_cast<double>(cumulative), QStringLiteral("_bucket"));
        }
        MetricsText::Labels infinite = target;
        infinite.append({QStringLiteral("le"), QStringLiteral("+Inf")});
        out.sample(infinite, static_cast<double>(_timed), QStringLiteral("_bucket"));
        out.sample(target, _secondsSum, QStringLiteral("_sum"));
        out.sample(target, static_cast<double>(_timed), QStringLiteral("_count"));
    }
    return out.bytes();
}

}  // namespace tarvik
