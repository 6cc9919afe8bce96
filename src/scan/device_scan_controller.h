#pragma once

#include "client/discovered_server.h"
#include "scan/device_scanner.h"
#include "scan/mdns_name_browser.h"
#include "scan/scan_network.h"
#include "scan/scan_operations.h"
#include "scan/scan_progress.h"
#include "scan/scan_settings.h"

#include <QObject>
#include <QPointer>
#include <QTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tarvik {

class ClientController;
class ScanSources;

// How a DeviceScanController makes its scans; the app root fills it in, tests replace parts.
struct DeviceScanControllerOptions {
    QThread* engineThread = nullptr;  // where scanners run; none: this thread
    // The local networks a scan may cover, the default first; default: systemScanNetworks.
    std::function<QList<ScanNetwork>()> localNetworks;
    std::function<std::optional<QString>()> selfName;  // default: none
    // The world each scanner probes, made afresh per scan; default: ScanOperations::system().
    std::function<ScanOperations()> operations;
    ScanSettings settings;
    // The longest wait for LAN discovery to start before a scan goes on without it.
    std::chrono::milliseconds discoveryLimit = std::chrono::seconds(5);
    // What a finished scan's summary reads: a monotonic clock for how long the scan took and the
    // time of day it ended; default: QElapsedTimer's clock and QTime::currentTime.
    std::function<std::chrono::milliseconds()> monotonicClock;
    std::function<QTime()> timeOfDay;
};

// One device scan at a time, as the devices screen sees it: starts the mDNS name browser and
// the client's LAN discovery, runs a DeviceScanner on the engine thread with copies of what
// both know, and keeps the newest snapshot. A generation number drops the work of a scan that
// a newer one or leaving the screen superseded.
class DeviceScanController : public QObject {
    Q_OBJECT
public:
    using Options = DeviceScanControllerOptions;

    DeviceScanController(ClientController& client, MdnsNameBrowser::BrowseFn browse,
                         Options options = {}, QObject* parent = nullptr);
    ~DeviceScanController() override;

    // Starts a scan of the chosen network (the default one until another is chosen, or when
    // the chosen one is gone), cutting off any scan still running.
    void start();
    // Chooses the network of `subnet` among networks() and scans it.
    void scanNetwork(const ScanSubnet& subnet);
    // Stops everything a scan started: the scanner, the name browser, the client's discovery.
    void leave();
    // Chooses the server on the client controller and starts a LAN test against it.
    void testAgainst(const DiscoveredServer& server);

    bool scanning() const { return _scanning; }
    const std::optional<ScanProgress>& progress() const { return _progress; }
    // Device names may be missing: discovery failed, or the name browser started no type.
    bool namesLimited() const { return _namesLimited; }
    // "12 devices on 10.0.0.0/24 · 10.4 s · 16:05" once the newest scan has finished.
    const std::optional<QString>& summary() const { return _summary; }
    // This machine's local networks as the newest scan found them, the default first; a choice
    // is offered when there are two or more.
    const QList<ScanNetwork>& networks() const { return _networks; }
    // The network the newest scan covers; none without a local network.
    const std::optional<ScanNetwork>& network() const { return _network; }
    // The ports every scan probes.
    const QList<int>& ports() const { return _options.settings.ports; }

signals:
    void changed();

private:
    QCoro::Task<> _startScan(quint64 generation);
    QCoro::Task<> _startNameBrowser(quint64 generation);
    void _refreshMdnsSignal(quint64 generation);
    void _runScanner(quint64 generation, std::optional<ScanNetwork> network);
    void _findNetworks();
    void _onScanEnded(quint64 generation);
    void _dropScanner();
    void _stopServices();
    bool _isCurrent(quint64 generation) const { return generation == _generation; }

    // A scanner lives on the engine thread and is deleted there.
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };

    ClientController& _client;
    Options _options;
    MdnsNameBrowser _names;
    std::shared_ptr<ScanSources> _sources;
    std::unique_ptr<DeviceScanner, DeleteLater> _scanner;
    std::optional<ScanProgress> _progress;
    std::optional<QString> _summary;
    QList<ScanNetwork> _networks;
    std::optional<ScanNetwork> _network;
    std::optional<ScanSubnet> _chosen;            // by the user; none: the default network
    std::chrono::milliseconds _scanStartedAt{0};  // on the monotonic clock
    bool _scanning = false;
    bool _namesLimited = false;
    bool _discoveryFailed = false;
    bool _nameBrowseSettled = false;
    quint64 _generation = 0;
};

}  // namespace tarvik
