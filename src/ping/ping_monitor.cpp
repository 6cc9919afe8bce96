#include "ping/ping_monitor.h"

#include "core/cancellable_sleep.h"

#include "core/signal_flag.h"
#include "measure/ping_stats.h"
#include "net/errors.h"
#include "ping/icmp_echo.h"
#include "probe/connect_attempt.h"
#include "probe/host_lookup.h"
#include "probe/probe_outcome.h"
#include "probe/socket_address.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace tarvik {

namespace {

using std::chrono::milliseconds;

constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;

// A name or an IPv4 address: letters, digits, dots, hyphens and underscores.
bool isHostName(const QString& host) {
    static const QRegularExpression name(QStringLiteral("\\A[A-Za-z0-9._\\-]+\\z"));
    return name.match(host).hasMatch();
}

// An IPv6 address, bare or in brackets, with a zone when it has one ("fe80::1%eth0"): the zone is
// an interface's name or index, which need not exist on this machine yet.
bool isIpv6Literal(const QString& host) {
    static const QRegularExpression literal(
        QStringLiteral("\\A(\\[?)([0-9A-Fa-f:.]+)(%[A-Za-z0-9._\\-]{1,15})?(\\]?)\\z"));
    const QRegularExpressionMatch m = literal.match(host);
    if (!m.hasMatch() || m.captured(1).isEmpty() != m.captured(4).isEmpty()) {
        return false;
    }
    const std::optional<SocketAddress> address = socketAddressOf(m.captured(2));
    return address && address->family() == AF_INET6;
}

bool isLookupFailure(const std::exception& error, const QString& text) {
    if (const auto* netError = dynamic_cast<const NetError*>(&error)) {
        if (netError->kind() == ErrorKind::nameLookup) {
            return true;  // the resolver's own code, whatever its wording
        }
    }
    for (const char* words :
         {"failed host lookup", "nodename nor servname", "name or service not known",
          "temporary failure in name resolution"}) {
        if (text.contains(QLatin1String(words))) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString pingOutcomeName(PingOutcome outcome) {
    switch (outcome) {
        case PingOutcome::connected:
            return QStringLiteral("connected");
        case PingOutcome::refused:
            return QStringLiteral("refused");
        case PingOutcome::timeout:
            return QStringLiteral("timeout");
        case PingOutcome::unreachable:
            return QStringLiteral("unreachable");
        case PingOutcome::dnsFailure:
            return QStringLiteral("dnsFailure");
        case PingOutcome::permissionDenied:
            return QStringLiteral("permissionDenied");
        case PingOutcome::echoReply:
            return QStringLiteral("echoReply");
    }
    return {};
}

QString pingOutcomeWords(PingOutcome outcome) {
    switch (outcome) {
        case PingOutcome::connected:
            return QStringLiteral("connected");
        case PingOutcome::refused:
            return QStringLiteral("refused (host answered)");
        case PingOutcome::timeout:
            return QStringLiteral("no answer");
        case PingOutcome::unreachable:
            return QStringLiteral("network unreachable");
        case PingOutcome::dnsFailure:
            return QStringLiteral("host name not found");
        case PingOutcome::permissionDenied:
            return QStringLiteral("blocked by the system");
        case PingOutcome::echoReply:
            return QStringLiteral("echo reply");
    }
    return {};
}

std::optional<int> parsePingPort(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    if (i == trimmed.size()) {
        return std::nullopt;
    }
    // Parsed by hand so only ASCII digits count and long inputs cannot overflow.
    qint64 value = 0;
    for (; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = std::min<qint64>(value * 10 + (c - u'0'), qint64{kMaxPort} + 1);
    }
    if (negative) {
        value = -value;
    }
    if (value < kMinPort || value > kMaxPort) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<QString> pingHostError(const QString& text) {
    const QString host = text.trimmed();
    if (host.isEmpty()) {
        return QStringLiteral("Enter a host name or IP address to probe.");
    }
    if (host.contains(u'/')) {
        return QStringLiteral(
            "Enter just a host, with no scheme or path — \"example.com\", not "
            "\"https://example.com/status\".");
    }
    if (!isHostName(host) && !isIpv6Literal(host)) {
        return QStringLiteral("That does not look like a host name or IP address.");
    }
    return std::nullopt;
}

PingOutcome classifyPingOutcome(const std::exception& error, milliseconds elapsed,
                                milliseconds timeout) {
    const QString text = QString::fromUtf8(error.what()).toLower();
    if (isLookupFailure(error, text)) {
        return PingOutcome::dnsFailure;
    }
    switch (classifyProbeError(error)) {
        case ProbeOutcome::permissionDenied:
            return PingOutcome::permissionDenied;
        case ProbeOutcome::refused:
            return PingOutcome::refused;
        case ProbeOutcome::open:
        case ProbeOutcome::unreachable:
            break;
    }
    if (dynamic_cast<const AsyncTimeoutError*>(&error) != nullptr ||
        text.contains(QLatin1String("timed out")) || text.contains(QLatin1String("timeout"))) {
        return PingOutcome::timeout;
    }
    return elapsed < timeout ? PingOutcome::unreachable : PingOutcome::timeout;
}

PingSummary summarizePings(const QList<PingSample>& samples) {
    PingSummary summary;
    summary.sent = int(samples.size());
    std::vector<double> times;
    double sum = 0;
    for (const PingSample& sample : samples) {
        if (sample.outcome == PingOutcome::timeout) {
            ++summary.timeouts;
        } else if (isError(sample.outcome)) {
            ++summary.errors;
        } else {
            ++summary.answered;
            if (sample.rttMs && std::isfinite(*sample.rttMs)) {
                times.push_back(*sample.rttMs);
                sum += *sample.rttMs;
                summary.minMs = std::min(summary.minMs.value_or(*sample.rttMs), *sample.rttMs);
                summary.maxMs = std::max(summary.maxMs.value_or(*sample.rttMs), *sample.rttMs);
            }
        }
    }
    if (!times.empty()) {
        summary.meanMs = sum / double(times.size());
    }
    summary.jitterMs = PingStats(times).measuredJitterMs();
    const int counted = summary.timeouts + summary.answered;
    if (counted > 0) {
        summary.lossPercent = summary.timeouts * 100.0 / counted;
    }
    return summary;
}

QString lossHeadline(const PingSummary& summary) {
    const int counted = summary.answered + summary.timeouts;
    if (counted == 0) {
        return summary.errors > 0 ? QStringLiteral("No probe could be sent yet.")
                                  : QStringLiteral("Waiting for the first probe.");
    }
    if (summary.timeouts == 0) {
        return QStringLiteral("Every probe was answered \u2014 nothing was dropped.");
    }
    return QStringLiteral("%1 of %2 probes got no answer.").arg(summary.timeouts).arg(counted);
}

QString finishedLossHeadline(const PingSummary& summary) {
    if (summary.answered + summary.timeouts > 0) {
        return lossHeadline(summary);
    }
    return summary.errors > 0 ? QStringLiteral("No probe could be sent, so nothing was measured.")
                              : QStringLiteral("The session ended before any probe completed.");
}

QString formatLossPercent(std::optional<double> loss) {
    if (!loss || !std::isfinite(*loss)) {
        return QStringLiteral("\u2014");
    }
    if (*loss == 0) {
        return QStringLiteral("0%");
    }
    return QString::number(*loss, 'f', *loss < 10 ? 1 : 0) + u'%';
}

// --- The probe -----------------------------------------------------------------------------

QCoro::Task<PingProbeResult> tcpPingProbe(QString host, int port, milliseconds timeout) {
    QElapsedTimer attemptClock;
    attemptClock.start();
    std::optional<SocketAddress> address;
    try {
        address = co_await resolveHost(host, port, timeout);
    } catch (const std::exception& error) {
        co_return PingProbeResult{
            classifyPingOutcome(error, milliseconds(attemptClock.elapsed()), timeout), {}};
    }
    // The lookup took part of the attempt's time; the connect gets the rest, and is timed on
    // its own so that a name and its address give the same round trip: from the connect call to
    // the moment its answer was seen, before the socket is closed.
    const milliseconds left =
        std::max(milliseconds(1), timeout - milliseconds(attemptClock.elapsed()));
    ConnectAttempt attempt(*address, left);
    if (!attempt.isFinished()) {
        co_await qCoro(&attempt, &ConnectAttempt::finished);
    }
    std::optional<double> rttMs;
    if (const auto handshake = attempt.handshakeTime()) {
        rttMs = std::chrono::duration<double, std::milli>(*handshake).count();
    }
    if (attempt.timedOut()) {
        co_return PingProbeResult{PingOutcome::timeout, {}};
    }
    if (*attempt.error() == 0) {
        co_return PingProbeResult{PingOutcome::connected, rttMs};
    }
    const PingOutcome outcome = classifyPingOutcome(
        SocketError::fromErrno(QStringLiteral("Connection failed"), *attempt.error()),
        milliseconds(attemptClock.elapsed()), timeout);
    co_return PingProbeResult{outcome, outcome == PingOutcome::refused ? rttMs : std::nullopt};
}

// --- PingMonitor ---------------------------------------------------------------------------

QString PingMonitor::oneSessionMessage() {
    return QStringLiteral("PingMonitor runs one session; construct a new one.");
}

PingMonitor::PingMonitor(QString host, int port, PingMonitorSettings settings, QObject* parent)
    : QObject(parent), _host(std::move(host)), _port(port), _settings(std::move(settings)) {
    qRegisterMetaType<PingSnapshot>();
    if (!_settings.probe) {
        _settings.probe =
            _settings.method == PingMethod::icmpEcho ? icmpEchoProbe() : PingProbe(&tcpPingProbe);
    }
    _stopRequested = std::make_unique<SignalFlag>();
    if (!_settings.clock.now || !_settings.clock.sleep) {
        _settings.clock = preciseProbeClock();
        // stop() ends a pause at once, leaving no timer behind.
        _settings.clock.sleep = [flag = QPointer<SignalFlag>(_stopRequested.get())](
                                    milliseconds pause) { return sleepUnlessRaised(flag, pause); };
    }
}

PingMonitor::~PingMonitor() {
    // Nobody hears from a monitor being destroyed; its loop ends at its next step.
    blockSignals(true);
    stop();
}

void PingMonitor::start() {
    if (_started) {
        throw StateError(oneSessionMessage());
    }
    _started = true;
    if (_stopped) {
        _close();  // stopped before it started: one empty snapshot, then the end
        return;
    }
    _task.emplace(_loop());
}

void PingMonitor::stop() {
    if (_stopped) {
        return;
    }
    _stopped = true;
    // Either resumes the loop, which may end this monitor's life.
    const QPointer<PingMonitor> self(this);
    _stopRequested->raise();
    if (self && _wake != nullptr) {
        _wake->raise();
    }
    if (self && _started) {
        _close();
    }
}

void PingMonitor::_close() {
    if (_closed) {
        return;
    }
    _closed = true;
    const QPointer<PingMonitor> self(this);
    emit snapshot(_snapshotNow());
    if (self) {
        emit finished();
    }
}

QCoro::Task<> PingMonitor::_loop() {
    const QPointer<PingMonitor> self(this);
    try {
        while (!_stopped) {
            const milliseconds started = _settings.clock.now();
            const PingProbeResult result = co_await _attempt();
            if (!self || _stopped) {
                co_return;  // stop() has reported the end; this result is dropped
            }
            _record(result);
            emit snapshot(_snapshotNow());
            if (!self || _stopped) {
                co_return;
            }
            const milliseconds pause = _settings.interval - (_settings.clock.now() - started);
            if (pause > milliseconds::zero()) {
                co_await _pause(pause);
                if (!self) {
                    co_return;
                }
            }
        }
    } catch (const std::exception& error) {
        if (!self || _closed) {
            co_return;
        }
        _stopped = true;
        emit failed(QString::fromUtf8(error.what()));
        if (self) {
            _close();
        }
    }
}

QCoro::Task<PingProbeResult> PingMonitor::_attempt() {
    const milliseconds started = _settings.clock.now();
    try {
        co_return co_await _settings.probe(_host, _port, _settings.probeTimeout);
    } catch (const std::exception& error) {
        co_return PingProbeResult{
            classifyPingOutcome(error, _settings.clock.now() - started, _settings.probeTimeout),
            {}};
    }
}

QCoro::Task<> PingMonitor::_pause(milliseconds duration) {
    const QPointer<PingMonitor> self(this);
    auto wake = std::make_unique<SignalFlag>();
    _wake = wake.get();
    raiseAfter(_settings.clock.sleep, duration, QPointer<SignalFlag>(wake.get()));
    co_await wake->wait();
    if (self) {
        _wake = nullptr;
    }
}

void PingMonitor::_record(const PingProbeResult& result) {
    ++_attempts;
    if (isAnswered(result.outcome)) {
        ++_answered;
    } else if (result.outcome == PingOutcome::timeout) {
        ++_timeouts;
    } else {
        ++_errors;
    }
    const bool keepsTime = isAnswered(result.outcome) && result.rttMs &&
                           std::isfinite(*result.rttMs) && *result.rttMs >= 0;
    _samples.append(PingSample{_attempts, result.outcome, keepsTime ? result.rttMs : std::nullopt});
    while (_samples.size() > _settings.window) {
        _samples.removeFirst();
    }
}

PingSnapshot PingMonitor::_snapshotNow() const {
    return PingSnapshot{.host = _host,
                        .port = _port,
                        .method = _settings.method,
                        .samples = _samples,
                        .summary = summarizePings(_samples),
                        .attempts = _attempts,
                        .answered = _answered,
                        .timeouts = _timeouts,
                        .errors = _errors,
                        .running = isRunning()};
}

}  // namespace tarvik
