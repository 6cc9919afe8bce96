#include "scan/device_scanner.h"

#include "net/errors.h"
#include "probe/connect_attempt.h"
#include "probe/lookup_pool.h"
#include "probe/socket_address.h"
#include "scan/ipv6_neighbours.h"
#include "scan/resolution_nudge.h"
#include "scan/scan_log.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSet>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <vector>

namespace tarvik {

namespace {

using std::chrono::milliseconds;

std::optional<std::array<int, 4>> parseDottedQuad(const QString& text) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    std::array<int, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        octets[i] = match.capturedView(i + 1).toInt();
        if (octets[i] > 255) {
            return std::nullopt;
        }
    }
    return octets;
}

std::optional<QString> trimmedText(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

struct ChosenName {
    std::optional<QString> name;
    DeviceNameSource source = DeviceNameSource::none;
};

ChosenName chooseName(const QString& address, bool isSelf, const std::optional<QString>& selfName,
                      const std::optional<DiscoveredServer>& server,
                      const QHash<QString, QString>& mdnsNames,
                      const QHash<QString, QString>& reverseNames) {
    if (isSelf) {
        if (auto name = trimmedText(selfName)) {
            return {name, DeviceNameSource::thisDevice};
        }
    }
    if (server) {
        if (auto name = trimmedText(server->name)) {
            return {name, DeviceNameSource::tarvik};
        }
    }
    if (auto name = trimmedText(mdnsNames.contains(address)
                                    ? std::optional<QString>(mdnsNames.value(address))
                                    : std::nullopt)) {
        return {name, DeviceNameSource::mdns};
    }
    const auto reverse = reverseNames.contains(address)
                             ? std::optional<QString>(reverseNames.value(address))
                             : std::nullopt;
    if (auto name = normalizeHostname(reverse, address)) {
        return {name, DeviceNameSource::reverseDns};
    }
    return {std::nullopt, isSelf ? DeviceNameSource::thisDevice : DeviceNameSource::none};
}

QList<int> sortedUnique(QList<int> ports) {
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

int rankOf(const LanDevice& device) {
    if (device.isSelf) {
        return 0;
    }
    return device.server ? 1 : 2;
}

// Runs the scanner's probe so that nothing escapes it: a failure is an outcome too.
QCoro::Task<ProbeOutcome> probeSafely(
    std::function<QCoro::Task<ProbeOutcome>(QString, int, milliseconds)> probe, QString host,
    int port, milliseconds timeout) {
    try {
        co_return co_await probe(host, port, timeout);
    } catch (const std::exception& error) {
        co_return classifyProbeError(error);
    } catch (...) {
        co_return ProbeOutcome::unreachable;
    }
}

// A failed lookup only leaves the address unnamed.
QCoro::Task<std::optional<QString>> lookUpSafely(
    std::function<QCoro::Task<std::optional<QString>>(QString)> lookup, QString ip) {
    try {
        co_return co_await lookup(ip);
    } catch (const std::exception& error) {
        qCDebug(scanLog) << "DeviceScanner: reverse lookup failed:" << error.what();
    } catch (...) {
        qCDebug(scanLog) << "DeviceScanner: reverse lookup failed";
    }
    co_return std::nullopt;
}

std::optional<QString> nameInfo(const SocketAddress& address) {
    std::array<char, NI_MAXHOST> host{};
    const int result = ::getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage),
                                     address.length, host.data(), host.size(), nullptr, 0, 0);
    if (result != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(host.data());
}

// Every address of this machine's interfaces, as text (IPv6 without its scope).
QStringList machineAddresses() {
    QStringList addresses;
    for (QHostAddress address : QNetworkInterface::allAddresses()) {
        address.setScopeId(QString());
        addresses << address.toString();
    }
    return addresses;
}

bool isLinkLocalIpv6(const QString& address) {
    return address.startsWith(QLatin1String("fe8"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("fe9"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("fea"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("feb"), Qt::CaseInsensitive);
}

// Global (and unique local) addresses before link-local ones, each group in text order.
void sortIpv6(QStringList& addresses) {
    std::sort(addresses.begin(), addresses.end(), [](const QString& a, const QString& b) {
        const bool linkA = isLinkLocalIpv6(a);
        const bool linkB = isLinkLocalIpv6(b);
        return linkA != linkB ? linkB : a < b;
    });
}

}  // namespace

bool isIpv4Literal(const QString& text) {
    return parseDottedQuad(text).has_value();
}

std::optional<QString> subnetPrefixOf(const QString& ip) {
    const auto octets = parseDottedQuad(ip);
    if (!octets) {
        return std::nullopt;
    }
    return QStringLiteral("%1.%2.%3.").arg((*octets)[0]).arg((*octets)[1]).arg((*octets)[2]);
}

QStringList enumerateSubnetHosts(const QString& ip) {
    const auto octets = parseDottedQuad(ip);
    if (!octets) {
        return {};
    }
    const QString prefix = *subnetPrefixOf(ip);
    QStringList hosts;
    for (int i = 1; i <= 254; ++i) {
        if (i != (*octets)[3]) {
            hosts << prefix + QString::number(i);
        }
    }
    return hosts;
}

std::strong_ordering compareIpv4(const QString& a, const QString& b) {
    const auto left = parseDottedQuad(a);
    const auto right = parseDottedQuad(b);
    if (left && right) {
        return *left <=> *right;
    }
    if (left) {
        return std::strong_ordering::less;
    }
    if (right) {
        return std::strong_ordering::greater;
    }
    return QString::compare(a, b) <=> 0;
}

std::optional<QString> normalizeHostname(const std::optional<QString>& host, const QString& ip) {
    if (!host) {
        return std::nullopt;
    }
    QString text = host->trimmed();
    while (text.endsWith(u'.')) {
        text.chop(1);
        text = text.trimmed();
    }
    if (text.isEmpty() || text == ip) {
        return std::nullopt;
    }
    return text;
}

QList<LanDevice> mergeDevices(const QHash<QString, QString>& mdnsNames,
                              const QHash<QString, QList<int>>& openPorts,
                              const QList<DiscoveredServer>& servers, const QStringList& alive,
                              const QHash<QString, QString>& reverseNames,
                              const std::optional<QString>& localIp,
                              const std::optional<QString>& selfName,
                              const NeighbourFindings& neighbours,
                              const QSet<QString>& ownAddresses) {
    QHash<QString, DiscoveredServer> serverByHost;
    for (const DiscoveredServer& server : servers) {
        if (!serverByHost.contains(server.host)) {
            serverByHost.insert(server.host, server);
        }
    }
    QStringList addresses;
    QSet<QString> seen;
    const auto add = [&](const QString& address) {
        if (!seen.contains(address)) {
            seen.insert(address);
            addresses << address;
        }
    };
    std::for_each(alive.begin(), alive.end(), add);
    std::for_each(openPorts.keyBegin(), openPorts.keyEnd(), add);
    std::for_each(neighbours.answered.begin(), neighbours.answered.end(), add);
    std::for_each(neighbours.ipv6Only.begin(), neighbours.ipv6Only.end(), add);
    std::for_each(serverByHost.keyBegin(), serverByHost.keyEnd(), add);
    std::for_each(mdnsNames.keyBegin(), mdnsNames.keyEnd(), add);
    if (localIp) {
        add(*localIp);
    }

    // Sets, not lists: a snapshot of a busy /24 checks every address against both.
    const QSet<QString> aliveSet(alive.begin(), alive.end());
    const QSet<QString> answeredSet(neighbours.answered.begin(), neighbours.answered.end());
    const QSet<QString> ipv6OnlySet(neighbours.ipv6Only.begin(), neighbours.ipv6Only.end());
    QList<LanDevice> devices;
    devices.reserve(addresses.size());
    for (const QString& address : addresses) {
        if (ownAddresses.contains(address) && !(localIp && address == *localIp)) {
            continue;
        }
        LanDevice device;
        device.ip = address;
        device.isSelf = localIp && address == *localIp;
        if (serverByHost.contains(address)) {
            device.server = serverByHost.value(address);
        }
        const ChosenName chosen =
            chooseName(address, device.isSelf, selfName, device.server, mdnsNames, reverseNames);
        device.name = chosen.name;
        device.nameSource = chosen.source;
        device.openPorts = sortedUnique(openPorts.value(address));
        if (neighbours.hardwareAddresses.contains(address)) {
            device.hardwareAddress = neighbours.hardwareAddresses.value(address);
        }
        device.portsPending = neighbours.checking.contains(address);
        device.ipv6Addresses = neighbours.ipv6Addresses.value(address);
        if (neighbours.makers.contains(address)) {
            device.maker = neighbours.makers.value(address);
        }
        if (!device.isSelf && !aliveSet.contains(address) && !openPorts.contains(address)) {
            device.presence = answeredSet.contains(address)   ? DevicePresence::addressResolution
                              : ipv6OnlySet.contains(address) ? DevicePresence::ipv6Only
                                                              : DevicePresence::announced;
        }
        devices << device;
    }
    std::stable_sort(devices.begin(), devices.end(), [](const LanDevice& a, const LanDevice& b) {
        const int rankA = rankOf(a);
        const int rankB = rankOf(b);
        if (rankA != rankB) {
            return rankA < rankB;
        }
        return compareIpv4(a.ip, b.ip) < 0;
    });
    return devices;
}

QCoro::Task<ProbeOutcome> tcpConnectProbe(QString host, int port, milliseconds timeout) {
    const auto octets = parseDottedQuad(host);
    if (!octets || port < 1 || port > 65535) {
        co_return classifyProbeError(
            SocketError::fromErrno(QStringLiteral("Connection failed"), EINVAL));
    }
    const quint32 address = htonl(quint32((*octets)[0]) << 24 | quint32((*octets)[1]) << 16 |
                                  quint32((*octets)[2]) << 8 | quint32((*octets)[3]));
    ConnectAttempt attempt(address, static_cast<quint16>(port), timeout);
    if (!attempt.isFinished()) {
        co_await qCoro(&attempt, &ConnectAttempt::finished);
    }
    if (attempt.timedOut()) {
        co_return classifyProbeError(
            AsyncTimeoutError(QStringLiteral("connect to %1:%2").arg(host).arg(port), timeout));
    }
    if (*attempt.error() == 0) {
        co_return ProbeOutcome::open;
    }
    co_return classifyProbeError(
        SocketError::fromErrno(QStringLiteral("Connection failed"), *attempt.error()));
}

QCoro::Task<std::optional<QString>> reverseDnsLookup(QString ip, milliseconds timeout) {
    const auto address = socketAddressOf(ip);
    if (!address) {
        co_return std::nullopt;
    }
    std::function<std::optional<QString>()> work = [address = *address] {
        return nameInfo(address);
    };
    const std::optional<std::optional<QString>> name =
        co_await lookUpWithin<std::optional<QString>>(std::move(work), timeout);
    co_return name.value_or(std::nullopt);
}

ScanOperations ScanOperations::system() {
    const auto ipv6 = std::make_shared<Ipv6Neighbours>();
    const auto nudge = std::make_shared<ResolutionNudge>();
    return ScanOperations{
        &tcpConnectProbe,
        [](QString ip) { return reverseDnsLookup(std::move(ip)); },
        // The ARP replies heard by the nudge count as the kernel's own entries would.
        [nudge] { return nudge->withAnswers(readNeighbourTable()); },
        steadyProbeClock(),
        [] { return HardwareMakers::load(); },
        [nudge](const QString& ip) { return nudge->send(ip); },
        &neighbourTableLimit,
        &machineAddresses,
        [ipv6](const QString& localIp) { ipv6->greet(localIp); },
        [ipv6] { return ipv6->read(); },
    };
}

// --- DeviceScanner -------------------------------------------------------------------------

DeviceScanner::DeviceScanner(std::optional<QString> localIp, NamesFn mdnsNames,
                             ServersFn tarvikServers, std::optional<QString> selfName,
                             ScanSettings settings, ScanOperations operations,
                             std::optional<ScanSubnet> subnet, QObject* parent)
    : QObject(parent),
      _localIp(std::move(localIp)),
      _mdnsNames(std::move(mdnsNames)),
      _tarvikServers(std::move(tarvikServers)),
      _selfName(std::move(selfName)),
      _settings(std::move(settings)),
      _operations(std::move(operations)),
      _subnet(std::move(subnet)),
      _sweepEnded(this) {}

DeviceScanner::~DeviceScanner() {
    _cancelled = true;  // work still in flight sees the scanner gone and ends quietly
}

std::optional<QString> DeviceScanner::scannedSubnet() const {
    const std::optional<ScanSubnet> subnet = _sweptSubnet();
    return subnet ? std::optional(subnet->text()) : std::nullopt;
}

std::optional<ScanSubnet> DeviceScanner::_sweptSubnet() const {
    if (!_localIp) {
        return std::nullopt;
    }
    return _subnet ? _subnet : ScanSubnet::around(*_localIp, 24);
}

QStringList DeviceScanner::hosts() const {
    if (!_localIp || !isIpv4Literal(*_localIp)) {
        return {};
    }
    if (!_subnet) {
        return enumerateSubnetHosts(*_localIp);
    }
    QStringList hosts = _subnet->hosts();
    hosts.removeOne(*_localIp);
    return hosts;
}

void DeviceScanner::scan() {
    if (_started) {
        throw StateError(QStringLiteral("DeviceScanner runs one scan; construct a new one."));
    }
    _started = true;
    _task.emplace(_run());
}

void DeviceScanner::cancel() {
    _cancelled = true;
}

QCoro::Task<> DeviceScanner::_run() {
    const QPointer<DeviceScanner> self(this);
    QStringList hosts = this->hosts();
    if (!hosts.isEmpty() && _operations.ownAddresses) {
        const QStringList own = _operations.ownAddresses();
        _ownAddresses = QSet<QString>(own.begin(), own.end());
        hosts.removeIf([this](const QString& host) { return _ownAddresses.contains(host); });
    }
    if (hosts.isEmpty()) {
        ScanProgress failed = _snapshot(ScanPhase::failed, false);
        failed.failure = ScanFailure::noLanAddress;
        emit progress(failed);
        emit finished();
        co_return;
    }
    try {
        const bool resolveFirst = bool(_operations.nudge);
        if (resolveFirst) {
            _toResolve = static_cast<int>(hosts.size());
        } else {
            // Without a way to learn who lives here, every address is tried on every port,
            // port-major.
            for (const int port : _settings.ports) {
                for (const QString& host : hosts) {
                    _jobs.append({host, port});
                    ++_portsLeft[host];
                }
            }
        }
        emit progress(_snapshot(ScanPhase::sweeping));
        const qsizetype entriesAtStart = _noteReachableNeighbours();
        _greetIpv6();
        _sweepStart = _operations.clock.now();
        if (resolveFirst) {
            co_await _findLiveHosts(self, hosts, _resolveBudget(entriesAtStart));
            if (!self) {
                co_return;
            }
        }
        _discoveryOver = true;
        _pump(self);
        co_await _sweepEnded.wait();
        if (!self) {
            co_return;
        }
        if (!_cancelled) {
            _readNeighbours(_operations.clock.now() - _sweepStart);
            _noteIpv6Neighbours();
            _nameMakers();
            emit progress(_snapshot(ScanPhase::resolving));
            co_await _resolveNames(self);
            if (!self) {
                co_return;
            }
        }
        if (!_cancelled) {
            _emitVerdict();
        }
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        if (!_cancelled) {
            emit failed(QString::fromUtf8(error.what()));
        }
    }
    emit finished();
}

int DeviceScanner::_resolveBudget(qsizetype entriesAtStart) const {
    std::optional<int> limit;
    if (_operations.neighbourLimit) {
        limit = _operations.neighbourLimit();
    }
    const int room = (limit.value_or(1024) - static_cast<int>(entriesAtStart)) / 2;
    return std::min(_settings.resolveInFlight, std::max(16, room));
}

QCoro::Task<> DeviceScanner::_findLiveHosts(QPointer<DeviceScanner> self, QStringList hosts,
                                            int budget) {
    Resolution resolution;
    qsizetype next = 0;
    while (!_cancelled && (next < hosts.size() || resolution.waiting() > 0)) {
        const milliseconds now = _operations.clock.now();
        for (int burst = 0; !_cancelled && next < hosts.size() && burst < _settings.resolveBurst &&
                            resolution.inKernelTable(now, _settings.unresolvedLifetime) < budget;
             ++burst) {
            if (!_nudge(hosts.at(next), now, resolution)) {
                break;  // no room to send now: this address again after the next read
            }
            ++next;
        }
        _pump(self);
        co_await _operations.clock.sleep(_settings.resolvePoll);
        if (!self) {
            co_return;
        }
        _noteAnswers(resolution);
    }
}

bool DeviceScanner::_nudge(const QString& host, milliseconds now, Resolution& resolution) {
    NudgeOutcome outcome = NudgeOutcome::unavailable;
    try {
        outcome = _operations.nudge(host);
    } catch (const std::exception& error) {
        qCDebug(scanLog) << "DeviceScanner: datagram failed:" << error.what();
    }
    switch (outcome) {
        case NudgeOutcome::sent:
            resolution.unanswered.insert(host, now);
            return true;
        case NudgeOutcome::denied:
            ++_denied;
            ++_probed;
            return true;
        case NudgeOutcome::unavailable:
            // Nothing tells whether it lives: its ports will.
            ++_probed;
            _enqueuePorts(host);
            return true;
        case NudgeOutcome::busy:
            break;
    }
    return false;
}

void DeviceScanner::_noteAnswers(Resolution& resolution) {
    const milliseconds now = _operations.clock.now();
    bool changed = false;
    for (const NeighbourEntry& entry : _neighbourTable()) {
        if (!resolution.unanswered.contains(entry.ip) || resolution.gaveUp.contains(entry.ip) ||
            !entry.hardwareAddress || entry.state == NeighbourState::unresolved) {
            continue;
        }
        // It has a hardware address: someone may live there, so its ports are tried. It is
        // listed already only if it answered now, not on an entry left from before.
        resolution.unanswered.remove(entry.ip);
        ++_probed;
        _neighbours.hardwareAddresses.insert(entry.ip, *entry.hardwareAddress);
        if (answeredDuringSweep(entry, now - _sweepStart, _reachableAtStart.contains(entry.ip)) &&
            !_neighbours.answered.contains(entry.ip)) {
            _neighbours.answered << entry.ip;
            changed = true;
        }
        _enqueuePorts(entry.ip);
    }
    for (auto it = resolution.unanswered.cbegin(); it != resolution.unanswered.cend(); ++it) {
        if (now - it.value() >= _settings.resolveWait && !resolution.gaveUp.contains(it.key())) {
            resolution.gaveUp.insert(it.key());
            ++_probed;
        }
    }
    _emitSweeping(changed);
}

int DeviceScanner::Resolution::waiting() const {
    return static_cast<int>(unanswered.size() - gaveUp.size());
}

int DeviceScanner::Resolution::inKernelTable(milliseconds now, milliseconds lifetime) const {
    return static_cast<int>(
        std::count_if(unanswered.cbegin(), unanswered.cend(),
                      [&](milliseconds sent) { return now - sent < lifetime; }));
}

void DeviceScanner::_enqueuePorts(const QString& host) {
    for (const int port : _settings.ports) {
        _jobs.append({host, port});
        ++_portsLeft[host];
    }
}

void DeviceScanner::_pump(QPointer<DeviceScanner> self) {
    // A probe may end before it returns (a refusal the kernel knows at once) and pump again:
    // that inner call leaves the work to this loop, so the stack never grows with the jobs.
    if (_pumping) {
        return;
    }
    _pumping = true;
    while (!_cancelled && _probesInFlight < _settings.sweepConcurrency &&
           _jobCursor < _jobs.size()) {
        ++_probesInFlight;
        _probeOne(self, _jobs.at(_jobCursor++));
    }
    _pumping = false;
    if (_discoveryOver && _probesInFlight == 0 && (_cancelled || _jobCursor == _jobs.size())) {
        _sweepEnded.raise();
    }
}

QCoro::Task<> DeviceScanner::_probeOne(QPointer<DeviceScanner> self, ProbeJob job) {
    const ProbeOutcome outcome =
        co_await probeSafely(_operations.probe, job.host, job.port, _settings.probeTimeout);
    if (!self) {
        co_return;
    }
    --_probesInFlight;
    _record(job, outcome);
    _pump(self);
}

void DeviceScanner::_record(const ProbeJob& job, ProbeOutcome outcome) {
    ++_probed;
    if (--_portsLeft[job.host] <= 0) {
        _portsLeft.remove(job.host);
    }
    bool changed = false;
    switch (outcome) {
        case ProbeOutcome::open:
            if (!_alive.contains(job.host)) {
                _alive << job.host;
            }
            _openPorts[job.host].append(job.port);
            changed = true;
            break;
        case ProbeOutcome::refused:
            if (!_alive.contains(job.host)) {
                _alive << job.host;
                changed = true;
            }
            break;
        case ProbeOutcome::permissionDenied:
            ++_denied;
            break;
        case ProbeOutcome::unreachable:
            break;
    }
    _emitSweeping(changed);
}

void DeviceScanner::_emitSweeping(bool changed) {
    if (!_cancelled && (changed || _probed - _lastEmitted >= 24)) {
        _lastEmitted = _probed;
        emit progress(_snapshot(ScanPhase::sweeping));
    }
}

QList<NeighbourEntry> DeviceScanner::_neighbourTable() const {
    try {
        return _operations.neighbourTable();
    } catch (const std::exception& error) {
        qCDebug(scanLog) << "DeviceScanner: neighbour table unreadable:" << error.what();
        return {};
    }
}

qsizetype DeviceScanner::_noteReachableNeighbours() {
    const QList<NeighbourEntry> entries = _neighbourTable();
    for (const NeighbourEntry& entry : entries) {
        if (entry.state == NeighbourState::reachable) {
            _reachableAtStart.insert(entry.ip);
        }
    }
    return entries.size();
}

void DeviceScanner::_readNeighbours(milliseconds sinceSweepStart) {
    const QList<NeighbourEntry> entries = _neighbourTable();
    const QStringList hosts = this->hosts();
    const QSet<QString> swept(hosts.begin(), hosts.end());
    for (const NeighbourEntry& entry : entries) {
        if (!swept.contains(entry.ip)) {
            continue;
        }
        if (entry.hardwareAddress && entry.state != NeighbourState::unresolved) {
            _neighbours.hardwareAddresses.insert(entry.ip, *entry.hardwareAddress);
        }
        if (answeredDuringSweep(entry, sinceSweepStart, _reachableAtStart.contains(entry.ip)) &&
            !_alive.contains(entry.ip) && !_neighbours.answered.contains(entry.ip)) {
            _neighbours.answered << entry.ip;
        }
    }
}

void DeviceScanner::_greetIpv6() {
    if (!_operations.greetIpv6) {
        return;
    }
    try {
        _operations.greetIpv6(*_localIp);
    } catch (const std::exception& error) {
        qCDebug(scanLog) << "DeviceScanner: IPv6 echo failed:" << error.what();
    }
}

void DeviceScanner::_noteIpv6Neighbours() {
    if (!_operations.ipv6Neighbours) {
        return;
    }
    QList<NeighbourEntry> entries;
    try {
        entries = _operations.ipv6Neighbours();
    } catch (const std::exception& error) {
        qCDebug(scanLog) << "DeviceScanner: IPv6 neighbours unreadable:" << error.what();
    }
    // The IPv4 device of each hardware address (the lowest address when several share one).
    QHash<QString, QString> ipv4ByHardware;
    for (auto it = _neighbours.hardwareAddresses.cbegin();
         it != _neighbours.hardwareAddresses.cend(); ++it) {
        const QString known = ipv4ByHardware.value(it.value());
        if (known.isEmpty() || compareIpv4(it.key(), known) < 0) {
            ipv4ByHardware.insert(it.value(), it.key());
        }
    }
    // One device per hardware address; an answer without one is a device of its own.
    QHash<QString, QStringList> byHardware;
    QStringList withoutHardware;
    for (const NeighbourEntry& entry : entries) {
        // Multicast groups this machine joined sit in the table too: no device.
        const bool multicast = entry.ip.startsWith(QLatin1String("ff"), Qt::CaseInsensitive);
        if (multicast || entry.state == NeighbourState::unresolved ||
            _ownAddresses.contains(entry.ip)) {
            continue;
        }
        if (entry.hardwareAddress) {
            byHardware[*entry.hardwareAddress] << entry.ip;
        } else {
            withoutHardware << entry.ip;
        }
    }
    for (auto it = byHardware.begin(); it != byHardware.end(); ++it) {
        QStringList addresses = it.value();
        addresses.removeDuplicates();
        sortIpv6(addresses);
        if (const QString ipv4 = ipv4ByHardware.value(it.key()); !ipv4.isEmpty()) {
            _neighbours.ipv6Addresses.insert(ipv4, addresses);
            continue;
        }
        const QString first = addresses.takeFirst();
        _neighbours.ipv6Only << first;
        _neighbours.hardwareAddresses.insert(first, it.key());
        if (!addresses.isEmpty()) {
            _neighbours.ipv6Addresses.insert(first, addresses);
        }
    }
    for (const QString& address : withoutHardware) {
        if (!_neighbours.ipv6Only.contains(address)) {
            _neighbours.ipv6Only << address;
        }
    }
    sortIpv6(_neighbours.ipv6Only);
}

void DeviceScanner::_nameMakers() {
    if (_neighbours.hardwareAddresses.isEmpty() || !_operations.hardwareMakers) {
        return;
    }
    const HardwareMakers makers = _operations.hardwareMakers();
    _makersUnavailable = !makers.available();
    for (auto it = _neighbours.hardwareAddresses.cbegin();
         it != _neighbours.hardwareAddresses.cend(); ++it) {
        if (const std::optional<QString> maker = makers.makerOf(it.value())) {
            _neighbours.makers.insert(it.key(), *maker);
        }
    }
}

QStringList DeviceScanner::_lookupList() const {
    QStringList list = _alive;
    for (const DiscoveredServer& server : _tarvikServers()) {
        if (isIpv4Literal(server.host)) {
            list << server.host;
        }
    }
    list << _mdnsNames().keys();
    list << _neighbours.answered;
    list << _neighbours.ipv6Only;
    if (_localIp) {
        list << *_localIp;
    }
    list.removeDuplicates();
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return compareIpv4(a, b) < 0; });
    return list;
}

QCoro::Task<> DeviceScanner::_resolveNames(QPointer<DeviceScanner> self) {
    _lookups = _lookupList();
    const qsizetype count = std::min<qsizetype>(_settings.nameConcurrency, _lookups.size());
    std::vector<QCoro::Task<>> workers;
    workers.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        workers.push_back(_lookupWorker(self));
    }
    for (const QCoro::Task<>& worker : workers) {
        co_await worker;
    }
}

QCoro::Task<> DeviceScanner::_lookupWorker(QPointer<DeviceScanner> self) {
    while (self && !_cancelled && _lookupCursor < _lookups.size()) {
        const QString ip = _lookups.at(_lookupCursor++);
        const std::optional<QString> name = co_await lookUpSafely(_operations.reverseLookup, ip);
        if (!self) {
            co_return;
        }
        if (name) {
            _reverseNames.insert(ip, *name);
        }
    }
}

ScanProgress DeviceScanner::_snapshot(ScanPhase phase, bool withDevices) const {
    ScanProgress snapshot;
    snapshot.phase = phase;
    snapshot.probed = _probed;
    snapshot.total = _toResolve + static_cast<int>(_jobs.size());
    snapshot.partiallyBlocked = _denied > 0;
    snapshot.scannedSubnet = scannedSubnet();
    snapshot.makersUnavailable = _makersUnavailable;
    if (withDevices) {
        NeighbourFindings neighbours = _neighbours;
        for (auto it = _portsLeft.cbegin(); it != _portsLeft.cend(); ++it) {
            neighbours.checking.insert(it.key());
        }
        snapshot.devices =
            mergeDevices(_mdnsNames(), _openPorts, _tarvikServers(), _alive, _reverseNames,
                         _localIp, _selfName, neighbours, _ownAddresses);
        // What discovery or mDNS knows at an IPv4 address of another network is listed after
        // the subnet's devices. (A server known by name alone may be anywhere; it stays.)
        const std::optional<ScanSubnet> swept = _sweptSubnet();
        for (LanDevice& device : snapshot.devices) {
            device.outsideScannedSubnet =
                swept && isIpv4Literal(device.ip) && !swept->contains(device.ip);
        }
        std::stable_partition(snapshot.devices.begin(), snapshot.devices.end(),
                              [](const LanDevice& device) { return !device.outsideScannedSubnet; });
    }
    return snapshot;
}

void DeviceScanner::_emitVerdict() {
    // Devices seen only in the neighbour table do not count: a firewall that denies every
    // probe still leaves the scan without a measurement.
    const bool nothingMeasured =
        _alive.isEmpty() && _denied > 0 && _tarvikServers().isEmpty() && _mdnsNames().isEmpty();
    if (nothingMeasured) {
        ScanProgress failed = _snapshot(ScanPhase::failed, false);
        failed.failure = ScanFailure::permissionDenied;
        emit progress(failed);
        return;
    }
    emit progress(_snapshot(ScanPhase::done));
}

}  // namespace tarvik
