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
#include <QDateTime>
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
        case PingOutcome::hostUnreachable:
            return QStringLiteral("hostUnreachable");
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
        case PingOutcome::hostUnreachable:
            return QStringLiteral("no answer (the network said unreachable)");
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
        if (isLost(sample.outcome)) {
            ++summary.lost;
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
    const int counted = summary.lost + summary.answered;
    if (counted > 0) {
        summary.lossPercent = summary.lost * 100.0 / counted;
    }
    return summary;
}

QString lossHeadline(const PingSummary& summary) {
    const int counted = summary.answered + summary.lost;
    if (counted == 0) {
        return summary.errors > 0 ? QStringLiteral("No probe could be sent yet.")
                                  : QStringLiteral("Waiting for the first probe.");
    }
    if (summary.lost == 0) {
        return QStringLiteral("Every probe was answered \u2014 nothing was dropped.");
    }
    return QStringLiteral("%1 of %2 probes got no answer.").arg(summary.lost).arg(counted);
}

QString finishedLossHeadline(const PingSummary& summary) {
    if (summary.answered + summary.lost > 0) {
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
    : QObject(parent),
      _host(std::move(host)),
      _port(port),
      _settings(std::move(settings)),
      _outages(_settings.outageAfter) {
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
        _sessionStart = _settings.clock.now();
        _startedAtMs = QDateTime::currentMSecsSinceEpoch();
        milliseconds next = _sessionStart;
        while (!_stopped && !_allSent()) {
            const int seq = ++_sent;
            // Runs on its own; a probe that answers at once is recorded before this returns.
            _attempt(seq, _settings.clock.now() - _sessionStart);
            if (!self || _stopped || _allSent()) {
                co_return;
            }
            next += _settings.interval;
            const milliseconds now = _settings.clock.now();
            // After a stall of this thread the beat starts again from now, without a burst.
            next = std::max(next, now);
            if (next > now) {
                co_await _pause(next - now);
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

QCoro::Task<> PingMonitor::_attempt(int seq, milliseconds sentAt) {
    const QPointer<PingMonitor> self(this);
    // The frame keeps its own copies: the monitor may be gone when the probe answers.
    const PingProbe probe = _settings.probe;
    const ProbeClock clock = _settings.clock;
    const milliseconds timeout = _settings.probeTimeout;
    const milliseconds started = clock.now();
    PingProbeResult result;
    try {
        result = co_await probe(_host, _port, timeout);
    } catch (const std::exception& error) {
        result = PingProbeResult{classifyPingOutcome(error, clock.now() - started, timeout), {}};
    }
    if (!self || _stopped) {
        co_return;  // stop() has reported the end; this result is dropped
    }
    _complete(seq, sentAt, result);
}

void PingMonitor::_complete(int seq, milliseconds sentAt, const PingProbeResult& result) {
    const bool keepsTime = isAnswered(result.outcome) && result.rttMs &&
                           std::isfinite(*result.rttMs) && *result.rttMs >= 0;
    _ended.emplace(
        seq, PingSample{seq, result.outcome, keepsTime ? result.rttMs : std::nullopt, sentAt});
    bool recorded = false;
    for (auto next = _ended.find(_attempts + 1); next != _ended.end();
         next = _ended.find(_attempts + 1)) {
        _record(next->second);
        _ended.erase(next);
        recorded = true;
    }
    if (!recorded) {
        return;
    }
    const QPointer<PingMonitor> self(this);
    emit snapshot(_snapshotNow());
    if (self && _allSent() && _attempts >= _sent) {
        stop();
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

void PingMonitor::_record(const PingSample& sample) {
    ++_attempts;
    if (isAnswered(sample.outcome)) {
        ++_answered;
    } else if (isLost(sample.outcome)) {
        ++_lost;
    } else {
        ++_errors;
    }
    _outages.add(sample);
    _samples.append(sample);
    while (_samples.size() > _settings.window) {
        _samples.removeFirst();
    }
}

PingSnapshot PingMonitor::_snapshotNow() const {
    return PingSnapshot{
        .host = _host,
        .port = _port,
        .method = _settings.method,
        .samples = _samples,
        .summary = summarizePings(_samples),
        .attempts = _attempts,
        .answered = _answered,
        .lost = _lost,
        .errors = _errors,
        .running = isRunning(),
        .outages = _outages.outages(),
        .startedAtMs = _startedAtMs,
        .elapsed = _started ? _settings.clock.now() - _sessionStart : milliseconds::zero()};
}

}  // namespace tarvik
