#include "cli/ping_metrics.h"

#include "cli/metrics_text.h"

#include <limits>

namespace tarvik {

namespace {

// "10.0.0.1" for an echo; "10.0.0.1:443", "[fd00::1]:443" for a connect.
QString targetLabel(const QString& host, int port, PingMethod method) {
    if (method == PingMethod::icmpEcho) {
        return host;
    }
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

}  // namespace

PingMetrics::PingMetrics(const QString& host, int port, PingMethod method)
    : _target(targetLabel(host, port, method)),
      _method(method),
      _buckets(bucketBounds().size(), 0) {}

const QList<double>& PingMetrics::bucketBounds() {
    static const QList<double> bounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
                                         0.025,  0.05,    0.1,    0.25,  0.5,    1,     2};
    return bounds;
}

void PingMetrics::add(const PingSample& sample, const PingSnapshot& snapshot) {
    if (isAnswered(sample.outcome)) {
        ++_answered;
    } else if (isLost(sample.outcome)) {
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
    return text({this});
}

namespace {

// A family's help for the sessions' method, or for both when they differ.
QString pingHelp(std::optional<PingMethod> method, const char* echo, const char* connect,
                 const char* both) {
    if (!method) {
        return QString::fromUtf8(both);
    }
    return QString::fromUtf8(*method == PingMethod::icmpEcho ? echo : connect);
}

}  // namespace

QByteArray PingMetrics::text(const QList<const PingMetrics*>& sessions) {
    std::optional<PingMethod> method;
    if (!sessions.isEmpty()) {
        method = sessions.first()->_method;
        for (const PingMetrics* session : sessions) {
            if (session->_method != *method) {
                method.reset();
                break;
            }
        }
    }
    const struct {
        const char* name;
        QString help;
        qint64 PingMetrics::*first;
        qint64 PingMetrics::*second;
    } counters[] = {
        {"tarvik_ping_probes_sent_total",
         pingHelp(method, "ICMP echo requests that left this machine, answered or lost.",
                  "TCP connects that left this machine, answered or lost.",
                  "Probes (ICMP echo requests or TCP connects, as the method label says) that "
                  "left this machine, answered or lost."),
         &PingMetrics::_answered, &PingMetrics::_lost},
        {"tarvik_ping_probes_answered_total",
         pingHelp(method, "ICMP echo requests the host answered with an echo reply.",
                  "TCP connects the host answered (connected or refused).",
                  "Probes the host answered: an echo reply, or a TCP connection made or "
                  "refused."),
         &PingMetrics::_answered, nullptr},
        {"tarvik_ping_probes_lost_total",
         pingHelp(method,
                  "ICMP echo requests with no reply within the time-out, or that the network "
                  "answered unreachable.",
                  "TCP connects with no answer within the time-out.",
                  "Probes with no answer within the time-out, or echoes the network answered "
                  "unreachable."),
         &PingMetrics::_lost, nullptr},
        {"tarvik_ping_probes_unsent_total",
         QStringLiteral("Attempts that could not be sent (no route, unknown name, blocked here)."),
         &PingMetrics::_unsent, nullptr},
    };
    MetricsText out;
    for (const auto& counter : counters) {
        out.family(QString::fromLatin1(counter.name), QStringLiteral("counter"), counter.help);
        for (const PingMetrics* session : sessions) {
            const qint64 count =
                session->*counter.first + (counter.second ? session->*counter.second : 0);
            out.sample(session->_labels(), static_cast<double>(count));
        }
    }
    out.family(QStringLiteral("tarvik_ping_window_loss_ratio"), QStringLiteral("gauge"),
               QStringLiteral("Lost among the answered and lost probes of the last 60 attempts, "
                              "0 to 1."));
    for (const PingMetrics* session : sessions) {
        if (session->_windowLossPercent) {
            out.sample(session->_labels(), *session->_windowLossPercent / 100.0);
        }
    }
    out.family(QStringLiteral("tarvik_ping_rtt_seconds"), QStringLiteral("histogram"),
               pingHelp(method,
                        "Round-trip time of answered ICMP echo requests, from sending to the "
                        "kernel's receive time of the reply.",
                        "Round-trip time of the TCP handshake of answered connects.",
                        "Round-trip time of answered probes: an echo's to the kernel's receive "
                        "time of its reply, a connect's handshake."));
    for (const PingMetrics* session : sessions) {
        session->_histogram(out);
    }
    return out.bytes();
}

MetricsText::Labels PingMetrics::_labels() const {
    return {{QStringLiteral("target"), _target},
            {QStringLiteral("kind"), QStringLiteral("ping")},
            {QStringLiteral("method"), pingMethodName(_method)}};
}

void PingMetrics::_histogram(MetricsText& out) const {
    if (_timed == 0) {
        return;
    }
    const MetricsText::Labels target = _labels();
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

}  // namespace tarvik
