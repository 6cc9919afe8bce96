#include "scan/device_scan_controller.h"

#include "client/client_controller.h"
#include "core/signal_flag.h"
#include "scan/scan_copy.h"
#include "scan/scan_log.h"
#include "scan/scan_sources.h"

#include <QThread>
#include <QTimer>

namespace tarvik {

namespace {

using std::chrono::milliseconds;

// Whether `task` completed without failing within `limit`; a task that takes longer goes on
// unobserved.
QCoro::Task<bool> succeedsWithin(QCoro::Task<> task, milliseconds limit) {
    SignalFlag settled;
    auto outcome = std::make_shared<bool>(false);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &settled, &SignalFlag::raise);
    deadline.start(limit);
    auto watcher = [](QCoro::Task<> work, std::shared_ptr<bool> out,
                      QPointer<SignalFlag> flag) -> QCoro::Task<> {
        bool ok = true;
        try {
            co_await work;
        } catch (...) {
            ok = false;
        }
        if (flag) {
            *out = ok;
            flag->raise();
        }
    }(std::move(task), outcome, QPointer<SignalFlag>(&settled));
    co_await settled.wait();
    co_return *outcome;
}

// Stopping is best effort: a browse that failed to stop has nothing left to show.
QCoro::Task<> ignoringFailure(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (const std::exception& error) {
        qCDebug(scanLog) << "DeviceScanController: stop failed:" << error.what();
    }
}

}  // namespace

DeviceScanController::DeviceScanController(ClientController& client,
                                           MdnsNameBrowser::BrowseFn browse, Options options,
                                           QObject* parent)
    : QObject(parent),
      _client(client),
      _options(std::move(options)),
      _names(std::move(browse), MdnsNameBrowser::kDefaultServiceTypes, std::chrono::seconds(5)),
      _sources(std::make_shared<ScanSources>()) {
    if (!_options.localNetworks) {
        _options.localNetworks = &systemScanNetworks;
    }
    if (!_options.selfName) {
        _options.selfName = [] { return std::optional<QString>(); };
    }
    if (!_options.operations) {
        _options.operations = [] { return ScanOperations::system(); };
    }
    if (!_options.monotonicClock) {
        _options.monotonicClock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        };
    }
    if (!_options.timeOfDay) {
        _options.timeOfDay = &QTime::currentTime;
    }
    // The scanner reads copies on its own thread; these keep them current.
    TarvikDiscovery& discovery = _client.discovery();
    connect(&discovery, &TarvikDiscovery::changed, this,
            [this, &discovery] { _sources->setServers(discovery.servers()); });
    connect(&_names, &MdnsNameBrowser::changed, this,
            [this] { _sources->setMdnsNames(_names.names()); });
}

DeviceScanController::~DeviceScanController() {
    ++_generation;
    _dropScanner();
}

void DeviceScanController::start() {
    const quint64 generation = ++_generation;
    _dropScanner();
    _scanning = true;
    _progress.reset();
    _summary.reset();
    _scanStartedAt = _options.monotonicClock();
    _namesLimited = false;
    _discoveryFailed = false;
    _nameBrowseSettled = false;
    _findNetworks();
    emit changed();
    _startScan(generation);
}

void DeviceScanController::scanNetwork(const ScanSubnet& subnet) {
    _chosen = subnet;
    start();
}

void DeviceScanController::_findNetworks() {
    // Reading the interface list is a quick local call; a failure only means no network.
    try {
        _networks = _options.localNetworks();
    } catch (const std::exception& error) {
        qCDebug(scanLog) << "DeviceScanController: no local network:" << error.what();
        _networks.clear();
    }
    _network.reset();
    for (const ScanNetwork& network : _networks) {
        if (_chosen && network.subnet == *_chosen) {
            _network = network;
        }
    }
    if (!_network && !_networks.isEmpty()) {
        _network = _networks.first();
    }
}

void DeviceScanController::leave() {
    ++_generation;
    _dropScanner();
    _scanning = false;
    _stopServices();
    emit changed();
}

void DeviceScanController::testAgainst(const DiscoveredServer& server) {
    _client.select(server);
    _client.runTest();
}

QCoro::Task<> DeviceScanController::_startScan(quint64 generation) {
    const QPointer<DeviceScanController> self(this);
    _startNameBrowser(generation);  // names arrive while the sweep runs
    const bool discovering =
        co_await succeedsWithin(_client.startBrowsing(), _options.discoveryLimit);
    if (!self || !_isCurrent(generation)) {
        co_return;
    }
    _discoveryFailed = !discovering;
    _sources->setServers(_client.discovery().servers());
    _refreshMdnsSignal(generation);
    _runScanner(generation, _network);
}

QCoro::Task<> DeviceScanController::_startNameBrowser(quint64 generation) {
    const QPointer<DeviceScanController> self(this);
    try {
        co_await _names.start();
    } catch (const std::exception& error) {
        qCDebug(scanLog) << "DeviceScanController: name browse failed:" << error.what();
    }
    if (!self || !_isCurrent(generation)) {
        co_return;
    }
    _nameBrowseSettled = true;
    _sources->setMdnsNames(_names.names());
    _refreshMdnsSignal(generation);
}

void DeviceScanController::_refreshMdnsSignal(quint64 generation) {
    if (!_isCurrent(generation)) {
        return;
    }
    const bool limited = _discoveryFailed || (_nameBrowseSettled && !_names.anyStarted());
    if (limited != _namesLimited) {
        _namesLimited = limited;
        emit changed();
    }
}

void DeviceScanController::_runScanner(quint64 generation, std::optional<ScanNetwork> network) {
    const std::shared_ptr<ScanSources> sources = _sources;
    _scanner.reset(new DeviceScanner(
        network ? std::optional(network->address) : std::nullopt,
        [sources] { return sources->mdnsNames(); }, [sources] { return sources->servers(); },
        _options.selfName(), _options.settings, _options.operations(),
        network ? std::optional(network->subnet) : std::nullopt));
    DeviceScanner* scanner = _scanner.get();
    if (_options.engineThread != nullptr) {
        scanner->moveToThread(_options.engineThread);
    }
    connect(scanner, &DeviceScanner::progress, this, [this, generation](const ScanProgress& p) {
        if (_isCurrent(generation)) {
            _progress = p;
            if (p.phase == ScanPhase::done) {
                _summary = scanSummaryLine(p, _options.monotonicClock() - _scanStartedAt,
                                           _options.timeOfDay());
            }
            emit changed();
        }
    });
    connect(scanner, &DeviceScanner::failed, this, [](const QString& message) {
        qCWarning(scanLog).noquote() << "DeviceScanController: scan failed:" << message;
    });
    connect(scanner, &DeviceScanner::finished, this,
            [this, generation] { _onScanEnded(generation); });
    QMetaObject::invokeMethod(
        scanner, [scanner] { scanner->scan(); }, Qt::QueuedConnection);
}

void DeviceScanController::_onScanEnded(quint64 generation) {
    if (!_isCurrent(generation)) {
        return;
    }
    _scanner.reset();
    _scanning = false;
    _stopServices();
    emit changed();
}

void DeviceScanController::_dropScanner() {
    if (_scanner) {
        // Probes in flight end on their own; a scanner deleted mid-run stays quiet.
        _scanner->cancel();
        disconnect(_scanner.get(), nullptr, this, nullptr);
        _scanner.reset();
    }
}

void DeviceScanController::_stopServices() {
    ignoringFailure(_names.stop());
    ignoringFailure(_client.stopBrowsing());
}

}  // namespace tarvik
