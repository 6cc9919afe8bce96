#include "app/app_startup.h"
#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/json_record.h"
#include "cli/signal_watcher.h"
#include "cli/terminal_progress.h"
#include "cli/terminal_text.h"
#include "client/client_controller.h"
#include "client/tarvik_discovery.h"
#include "core/lan_addresses.h"
#include "core/settings_service.h"
#include "core/signal_flag.h"
#include "platform/mdns.h"
#include "platform/platform_services.h"
#include "scan/device_scanner.h"
#include "scan/mdns_name_browser.h"
#include "scan/scan_copy.h"
#include "scan/scan_network.h"
#include "scan/scan_sources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTime>

#include <algorithm>
#include <memory>

namespace tarvik {

namespace {

using namespace std::chrono_literals;

// A subnet this machine cannot scan: not one of its local networks.
class SubnetRefused : public std::runtime_error {
public:
    explicit SubnetRefused(const QString& why) : std::runtime_error(why.toStdString()) {}
};

nlohmann::ordered_json optionalText(const std::optional<QString>& text) {
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json deviceJson(const LanDevice& device) {
    nlohmann::ordered_json out{
        {"ip", device.ip.toStdString()},
        {"name", optionalText(device.name)},
        {"name_source", deviceNameSourceName(device.nameSource).toStdString()},
        {"open_ports", device.openPorts},
        {"this_device", device.isSelf},
        {"on_scanned_subnet", !device.outsideScannedSubnet}};
    out["ipv6_addresses"] = nlohmann::ordered_json::array();
    for (const QString& address : device.ipv6Addresses) {
        out["ipv6_addresses"].push_back(address.toStdString());
    }
    out["tarvik_server"] = device.server
                               ? nlohmann::ordered_json{{"name", device.server->name.toStdString()},
                                                        {"port", device.server->port}}
                               : nlohmann::ordered_json(nullptr);
    out["hardware_address"] = optionalText(device.hardwareAddress);
    out["maker"] = optionalText(device.maker);
    return out;
}

QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString portsText(const QList<int>& ports) {
    QStringList parts;
    for (const int port : ports) {
        parts << QString::number(port);
    }
    return orDash(parts.join(QStringLiteral(", ")));
}

// One row per device under a header, in columns as wide as their widest text, within `width`
// columns: a long name is shortened and an IPv6 address wrapped (--json keeps both whole). A
// device's hardware address and its maker follow on a line of their own, under the name.
void printTable(const QList<LanDevice>& devices, const std::optional<QString>& subnet, int width) {
    struct Row {
        QString address, name, source, ports;
        std::optional<QString> hardware;
        bool elsewhere = false;
    };
    QList<Row> rows{{QStringLiteral("ADDRESS"), QStringLiteral("NAME"), QStringLiteral("NAME FROM"),
                     QStringLiteral("OPEN PORTS"), std::nullopt, false}};
    for (const LanDevice& device : devices) {
        const std::optional<QString> hardware = hardwareLine(device);
        rows << Row{terminalSafe(device.ip),
                    terminalSafe(device.name.value_or(QStringLiteral("Unidentified device"))),
                    orDash(nameSourceLabel(device.nameSource)),
                    portsText(device.openPorts),
                    hardware ? std::optional(terminalSafe(*hardware)) : std::nullopt,
                    device.outsideScannedSubnet};
    }
    qsizetype addressWidth = 0, nameWidth = 0, sourceWidth = 0, portsWidth = 0;
    for (const Row& row : rows) {
        addressWidth = std::max(addressWidth, row.address.size());
        nameWidth = std::max(nameWidth, row.name.size());
        sourceWidth = std::max(sourceWidth, row.source.size());
        portsWidth = std::max(portsWidth, row.ports.size());
    }
    // An IPv4 address at its widest: a longer (IPv6) address has a line of its own above its
    // row, so that the name keeps its room.
    constexpr qsizetype kWidestAddress = 15;
    addressWidth = std::min(addressWidth, kWidestAddress);
    constexpr qsizetype kGap = 2;
    constexpr qsizetype kShortestName = 12;
    nameWidth = std::max(kShortestName, std::min(nameWidth, width - addressWidth - sourceWidth -
                                                                portsWidth - 3 * kGap));
    const QString indent(addressWidth + kGap, u' ');
    bool elsewhere = false;
    for (const Row& row : rows) {
        if (row.elsewhere && !elsewhere) {
            elsewhere = true;
            printLine(QString());
            printWrapped(elsewhereHeading(subnet) + u':', stdout);
        }
        QString address = row.address;
        if (address.size() > addressWidth) {
            printLine(elided(address, width));
            address.clear();
        }
        printLine(address.leftJustified(addressWidth + kGap) +
                  elided(row.name, int(nameWidth)).leftJustified(nameWidth + kGap) +
                  row.source.leftJustified(sourceWidth + kGap) + row.ports);
        if (row.hardware) {
            printLine(indent + elided(*row.hardware, int(width - indent.size())));
        }
    }
}

void printDevices(const ScanProgress& result, bool json, const QString& summary) {
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["subnet"] = optionalText(result.scannedSubnet);
        out["partially_blocked"] = result.partiallyBlocked;
        out["devices"] = nlohmann::ordered_json::array();
        for (const LanDevice& device : result.devices) {
            out["devices"].push_back(deviceJson(device));
        }
        printJson(out);
    } else {
        printTable(result.devices, result.scannedSubnet, terminalColumns(stdout));
        printLine(summary);
    }
    if (result.partiallyBlocked) {
        printWrapped(partialBlockTitle() + QStringLiteral(": ") + partialBlockBody(), stderr);
    }
    if (result.makersUnavailable) {
        printWrapped(makersUnavailableTitle() + QStringLiteral(": ") + makersUnavailableBody(),
                     stderr);
    }
}

// Discovery and the name browser live on this thread; the scanner on the engine thread reads
// their copies from `sources`.
void feedSources(TarvikDiscovery& discovery, MdnsNameBrowser& names,
                 const std::shared_ptr<ScanSources>& sources) {
    QObject::connect(&discovery, &TarvikDiscovery::changed, &discovery,
                     [&discovery, sources] { sources->setServers(discovery.servers()); });
    QObject::connect(&names, &MdnsNameBrowser::changed, &names,
                     [&names, sources] { sources->setMdnsNames(names.names()); });
}

QCoro::Task<> startDiscovery(TarvikDiscovery& discovery) {
    try {
        co_await discovery.start();
    } catch (const std::exception&) {
        // Without mDNS the scan goes on; it only misses the servers.
    }
}

struct ScanRun {
    std::optional<ScanProgress> last;
    QString error;
    bool interrupted = false;
    int signal = 0;  // the signal that stopped it
};

// The network --subnet names, or this machine's default one; none without a local network.
// Throws UsageError for a text that is no subnet, or one too large or too small to scan.
std::optional<ScanNetwork> networkToScan(const CommandLine& line) {
    if (!line.has(QStringLiteral("--subnet"))) {
        const QList<ScanNetwork> networks = systemScanNetworks();
        return networks.isEmpty() ? std::nullopt : std::optional(networks.first());
    }
    const QString text = line.value(QStringLiteral("--subnet"));
    const std::optional<ScanSubnet> wanted = ScanSubnet::fromCidr(text);
    if (!wanted) {
        throw UsageError(QStringLiteral("--subnet: \"%1\" is not a subnet such as 192.168.1.0/24")
                             .arg(terminalSafe(text)));
    }
    if (wanted->prefixLength() < ScanSubnet::kWidestPrefix) {
        throw UsageError(QStringLiteral("--subnet: %1 is larger than a /22; one scan covers at "
                                        "most a /22 (1022 addresses)")
                             .arg(wanted->text()));
    }
    if (wanted->prefixLength() > 30) {
        throw UsageError(QStringLiteral("--subnet: %1 is smaller than a /30; it leaves no other "
                                        "device to find")
                             .arg(wanted->text()));
    }
    const SubnetChoice choice = chooseSubnet(*wanted, systemInterfaces());
    if (!choice.network) {
        throw SubnetRefused(choice.problem);
    }
    return choice.network;
}

QCoro::Task<> scanOnce(TarvikApp& app, SignalWatcher& watcher, std::optional<ScanNetwork> network,
                       bool json, int& status) {
    TarvikDiscovery& discovery = app.get<ClientController>().discovery();
    MdnsNameBrowser names([&app](QString type) { return app.platform().mdns().browse(type); },
                          MdnsNameBrowser::kDefaultServiceTypes, 5s);
    auto sources = std::make_shared<ScanSources>();
    feedSources(discovery, names, sources);
    auto browsing = names.start();  // not awaited: names arrive while the sweep runs
    co_await startDiscovery(discovery);

    std::unique_ptr<DeviceScanner> scanner = std::make_unique<DeviceScanner>(
        network ? std::optional(network->address) : std::nullopt,
        [sources] { return sources->mdnsNames(); }, [sources] { return sources->servers(); },
        app.settings().deviceName(), ScanSettings{}, ScanOperations::system(),
        network ? std::optional(network->subnet) : std::nullopt);
    scanner->moveToThread(&app.engineThread());
    ScanRun run;
    SignalFlag ended;
    QElapsedTimer clock;
    clock.start();
    TerminalProgress shown;
    const auto summary = [&run, &clock] {
        return scanSummaryLine(*run.last, std::chrono::milliseconds(clock.elapsed()),
                               QTime::currentTime());
    };
    QObject::connect(scanner.get(), &DeviceScanner::progress, &ended,
                     [&run, &shown](const ScanProgress& p) {
                         run.last = p;
                         if (!run.interrupted && !p.failure) {
                             shown.show(scanProgressLabel(p) +
                                        QStringLiteral(" \u00b7 %1 found").arg(p.devices.size()));
                         }
                     });
    QObject::connect(scanner.get(), &DeviceScanner::failed, &ended,
                     [&run](const QString& e) { run.error = e; });
    QObject::connect(scanner.get(), &DeviceScanner::finished, &ended, &SignalFlag::raise);
    // A cancelled scan still lets its probes in flight end: what it found so far is printed at
    // once.
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &ended,
                     [&run, &shown, &summary, json, s = scanner.get()](int signal) {
                         if (run.interrupted) {
                             return;
                         }
                         run.interrupted = true;
                         run.signal = signal;
                         s->cancel();
                         shown.clear();
                         if (run.last && !run.last->failure) {
                             printDevices(*run.last, json,
                                          QStringLiteral("Interrupted: ") + summary());
                         }
                     });
    shown.show(scanProgressLabel(std::nullopt));
    QMetaObject::invokeMethod(scanner.get(), [s = scanner.get()] { s->scan(); });
    co_await ended.wait();
    shown.clear();
    scanner.release()->deleteLater();  // on its own thread
    co_await names.stop();
    try {
        co_await discovery.stop();
    } catch (const std::exception&) {
    }

    if (run.interrupted) {
        status = interruptedBy(run.signal);
    } else if (!run.error.isEmpty() || !run.last) {
        printLine(QStringLiteral("tarvik-cli: scan failed: ") + terminalSafe(run.error), stderr);
        status = code(ExitStatus::failure);
    } else if (run.last->failure) {
        printLine(QStringLiteral("tarvik-cli: ") + scanFailureTitle(*run.last->failure), stderr);
        printWrapped(scanFailureBody(*run.last->failure), stderr);
        status = code(ExitStatus::failure);
    } else {
        printDevices(*run.last, json, summary());
    }
    quitSoon();
}

int runScan(const CommandLine& line) {
    SignalWatcher watcher;  // before any thread starts, so that no thread takes the signals
    std::optional<ScanNetwork> network;
    try {
        network = networkToScan(line);
    } catch (const SubnetRefused& refused) {
        printWrapped(QStringLiteral("tarvik-cli: scan: ") + QString::fromStdString(refused.what()),
                     stderr);
        return code(ExitStatus::failure);
    }
    AppStartup startup;
    int status = code(ExitStatus::ok);
    if (const std::optional<QString> failure =
            runEventLoop(scanOnce(startup.app(), watcher, std::move(network),
                                  line.has(QStringLiteral("--json")), status))) {
        return commandFailed("scan", *failure);
    }
    return status;
}

}  // namespace

const CliCommand& scanCommand() {
    static const CliCommand command{
        "scan",
        "scan [--subnet CIDR] [--json]",
        "list the devices on this device's local network",
        "Finds who lives on this device's local network first: one datagram to each\n"
        "address makes the kernel ask for its hardware address (ARP), and the\n"
        "neighbour table says who answered. Only those addresses are then probed\n"
        "with TCP connects on ports 80, 443, 22, 445 and 52520; reverse DNS and mDNS\n"
        "give names. The network is that of the LAN address Tarvik prefers (its own\n"
        "netmask from a /22 to a /30; the /24 around the address when wider), or the\n"
        "one --subnet names. Prints a table in the terminal's width (80 columns when\n"
        "the output is no terminal): address, name (shortened when long), where the\n"
        "name came from and open ports, with the hardware address and its maker (the\n"
        "owner of its block in the IEEE registry of the ieee-data package; \"Private\n"
        "address\" for a randomised one) on a line below; then how many devices were\n"
        "found on the network, how long it took and when. Tarvik servers and mDNS\n"
        "names on other networks are listed apart and not counted. On a terminal the\n"
        "progress shows on standard error. A /24 takes about 2 seconds. Exits 1 with\n"
        "the reason when there is no local network, the subnet is not one of this\n"
        "machine's, or every probe was refused by this machine's firewall; Ctrl-C\n"
        "prints what was found so far, hardware addresses included, and exits 130\n"
        "(SIGTERM: 143, SIGHUP: 129).\n"
        "\n"
        "  --subnet CIDR  scan this network of this machine (such as 10.0.1.0/24), a\n"
        "                 /22 (1022 addresses) at most; the default is the network\n"
        "                 of the preferred LAN address\n"
        "  --json         one JSON object with the subnet and the list of devices\n"
        "                 (\"maker\" is null when unknown; \"on_scanned_subnet\" is\n"
        "                 false for a device listed from another network)\n",
        {{"--subnet", true}, {"--json", false}},
        0,
        0,
        &runScan};
    return command;
}

}  // namespace tarvik
