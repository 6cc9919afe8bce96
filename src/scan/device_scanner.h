#pragma once

#include "client/discovered_server.h"
#include "core/signal_flag.h"
#include "probe/probe_outcome.h"
#include "scan/lan_device.h"
#include "scan/neighbour_table.h"
#include "scan/scan_operations.h"
#include "scan/scan_progress.h"
#include "scan/scan_settings.h"
#include "scan/scan_subnet.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <compare>
#include <exception>
#include <functional>
#include <optional>

namespace tarvik {

// --- Addresses -----------------------------------------------------------------------------

// True for four dot-separated numbers of one to three ASCII digits, each at most 255; leading
// zeros allowed ("010" is 10), nothing before or after.
bool isIpv4Literal(const QString& text);

// The first three octets as numbers, each followed by a dot ("192.168.001.7" → "192.168.1.");
// absent for anything but a dotted quad.
std::optional<QString> subnetPrefixOf(const QString& ip);

// The addresses .1 to .254 of the /24 around `ip`, ascending, without `ip` itself; empty when
// `ip` is not a dotted quad. The real netmask does not matter.
QStringList enumerateSubnetHosts(const QString& ip);

// Dotted quads by their octets, before any other text; other texts in plain text order.
std::strong_ordering compareIpv4(const QString& a, const QString& b);

// --- Names ---------------------------------------------------------------------------------

// A reverse-DNS answer cleaned for showing: trimmed, trailing dots dropped; absent when nothing
// is left or the resolver only echoed the address.
std::optional<QString> normalizeHostname(const std::optional<QString>& host, const QString& ip);

// What the kernel's neighbour table added after the sweep.
struct NeighbourFindings {
    QStringList answered;  // answered ARP during the sweep but no probe
    QHash<QString, QString> hardwareAddresses;
    QHash<QString, QString> makers;  // by address, for the hardware addresses with a known maker
    QSet<QString> checking;          // addresses with ports not tried yet
    // Devices that answered on IPv6 alone, by their first address (global before link-local).
    QStringList ipv6Only;
    // The other IPv6 addresses of a device, by its listed address.
    QHash<QString, QStringList> ipv6Addresses;
};

// The device list of one snapshot: every address that answered, is a known server, has an mDNS
// name, answered ARP, or is this device; named by precedence (this device, Tarvik server, mDNS,
// reverse DNS) and ranked: this device, then servers, then the rest, each by address. This
// machine's other addresses (`ownAddresses` besides `localIp`) are left out: they are this device,
// which has its entry under `localIp`.
QList<LanDevice> mergeDevices(const QHash<QString, QString>& mdnsNames,
                              const QHash<QString, QList<int>>& openPorts,
                              const QList<DiscoveredServer>& servers, const QStringList& alive,
                              const QHash<QString, QString>& reverseNames,
                              const std::optional<QString>& localIp,
                              const std::optional<QString>& selfName,
                              const NeighbourFindings& neighbours = {},
                              const QSet<QString>& ownAddresses = {});

// --- The network ---------------------------------------------------------------------------

// A TCP connect to an IPv4 literal on the calling thread's event loop; the socket is closed as
// soon as the answer is known, without sending anything.
QCoro::Task<ProbeOutcome> tcpConnectProbe(QString host, int port,
                                          std::chrono::milliseconds timeout);

// The system resolver's reverse name for an address (or the address itself when it has none),
// looked up by getnameinfo on a small pool of worker threads so that the event loop never
// blocks. Absent for a text that is not an address, on any error, and after `timeout`: a lookup
// that hangs is abandoned to its worker.
QCoro::Task<std::optional<QString>> reverseDnsLookup(
    QString ip, std::chrono::milliseconds timeout = std::chrono::seconds(2));

// --- The scanner ---------------------------------------------------------------------------

// Finds the devices of this device's subnet (its /24 unless told another). First who lives there:
// one datagram to each address makes the kernel resolve it (ARP), paced so that the neighbour table
// never overflows, and the table tells who answered. Then TCP connect probes on a few ports of
// those addresses only (a bounded number in flight), starting as soon as each one answers; then
// reverse DNS. All of it is merged with the Tarvik servers and mDNS names the caller knows. Without
// the datagram (ScanOperations::nudge absent or failing), every address is probed on every port,
// port-major. One object runs one scan.
//
// Threads: the scanner belongs to the thread it lives on (the engine thread in the program); its
// probes are sockets on that thread's event loop. Make it, connect to its signals, then call
// scan() on its own thread (a queued call). `tarvikServers` and `mdnsNames` are called on the
// scanner's thread at every snapshot, so they must not read objects of another thread: the
// caller keeps copies in a ScanSources and updates them from its own thread whenever discovery
// or the name browser changes. cancel() may be called from any thread.
class DeviceScanner : public QObject {
    Q_OBJECT
public:
    using ServersFn = std::function<QList<DiscoveredServer>()>;
    using NamesFn = std::function<QHash<QString, QString>()>;

    // `subnet` is the network swept (at most a ScanSubnet::kWidestPrefix, holding `localIp`);
    // absent: the /24 around `localIp`.
    DeviceScanner(std::optional<QString> localIp, NamesFn mdnsNames, ServersFn tarvikServers,
                  std::optional<QString> selfName, ScanSettings settings = {},
                  ScanOperations operations = ScanOperations::system(),
                  std::optional<ScanSubnet> subnet = std::nullopt, QObject* parent = nullptr);
    ~DeviceScanner() override;

    // Starts the one scan of this object; the first snapshot is emitted before this returns.
    // A second call throws StateError; the running scan goes on.
    void scan();
    // Stops taking new work; what is in flight ends, then finished() comes. Any thread.
    void cancel();
    // "192.168.1.0/24", or absent without a valid local address.
    std::optional<QString> scannedSubnet() const;
    // The addresses swept: the subnet's, this device's own left out.
    QStringList hosts() const;

signals:
    void progress(const tarvik::ScanProgress& snapshot);
    // An unexpected failure of the run (never a probe's or a lookup's); finished() follows.
    void failed(const QString& message);
    // Always last.
    void finished();

private:
    struct ProbeJob {
        QString host;
        int port = 0;
    };

    // The addresses being resolved: when each datagram went, and those given up on.
    struct Resolution {
        QHash<QString, std::chrono::milliseconds> unanswered;
        QSet<QString> gaveUp;
        // Still within their wait.
        int waiting() const;
        // Sent within `lifetime`, unanswered: the kernel still holds an entry for each.
        int inKernelTable(std::chrono::milliseconds now, std::chrono::milliseconds lifetime) const;
    };

    QCoro::Task<> _run();
    int _resolveBudget(qsizetype entriesAtStart) const;
    QCoro::Task<> _findLiveHosts(QPointer<DeviceScanner> self, QStringList hosts, int budget);
    // False when the datagram could not go yet (NudgeOutcome::busy).
    bool _nudge(const QString& host, std::chrono::milliseconds now, Resolution& resolution);
    void _noteAnswers(Resolution& resolution);
    void _enqueuePorts(const QString& host);
    void _pump(QPointer<DeviceScanner> self);
    QCoro::Task<> _probeOne(QPointer<DeviceScanner> self, ProbeJob job);
    void _emitSweeping(bool changed);
    QCoro::Task<> _resolveNames(QPointer<DeviceScanner> self);
    QCoro::Task<> _lookupWorker(QPointer<DeviceScanner> self);
    void _record(const ProbeJob& job, ProbeOutcome outcome);
    QList<NeighbourEntry> _neighbourTable() const;
    qsizetype _noteReachableNeighbours();
    void _readNeighbours(std::chrono::milliseconds sinceSweepStart);
    QStringList _lookupList() const;
    void _greetIpv6();
    void _noteIpv6Neighbours();
    void _nameMakers();
    ScanProgress _snapshot(ScanPhase phase, bool withDevices = true) const;
    std::optional<ScanSubnet> _sweptSubnet() const;
    void _emitVerdict();

    const std::optional<QString> _localIp;
    const NamesFn _mdnsNames;
    const ServersFn _tarvikServers;
    const std::optional<QString> _selfName;
    const ScanSettings _settings;
    const ScanOperations _operations;
    const std::optional<ScanSubnet> _subnet;

    bool _started = false;
    std::atomic<bool> _cancelled{false};
    std::optional<QCoro::Task<>> _task;

    QList<ProbeJob> _jobs;
    qsizetype _jobCursor = 0;
    int _probesInFlight = 0;
    bool _pumping = false;
    bool _discoveryOver = false;
    SignalFlag _sweepEnded;
    int _toResolve = 0;              // addresses whose resolution the sweep counts
    QHash<QString, int> _portsLeft;  // probes not yet ended, by address
    QSet<QString> _ownAddresses;     // this machine's, read when the scan begins
    std::chrono::milliseconds _sweepStart{0};
    QHash<QString, QList<int>> _openPorts;
    QStringList _alive;  // in the order the addresses first answered
    QHash<QString, QString> _reverseNames;
    QSet<QString> _reachableAtStart;
    NeighbourFindings _neighbours;
    bool _makersUnavailable = false;
    QStringList _lookups;
    qsizetype _lookupCursor = 0;
    int _denied = 0;
    int _probed = 0;
    int _lastEmitted = 0;
};

}  // namespace tarvik
