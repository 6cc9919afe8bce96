#include "app/app_startup.h"
#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/json_record.h"
#include "cli/signal_watcher.h"
#include "cli/terminal_text.h"
#include "client/client_controller.h"
#include "client/tarvik_discovery.h"
#include "core/signal_flag.h"

#include <QCoreApplication>
#include <QTimer>

namespace tarvik {

namespace {

void printServers(const QList<DiscoveredServer>& servers, bool json) {
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["servers"] = nlohmann::ordered_json::array();
        for (const DiscoveredServer& server : servers) {
            out["servers"].push_back({{"name", server.name.toStdString()},
                                      {"model", server.model.toStdString()},
                                      {"host", server.host.toStdString()},
                                      {"port", server.port}});
        }
        printJson(out);
        return;
    }
    for (const DiscoveredServer& server : servers) {
        printLine(QStringLiteral("%1\t%2\t%3:%4")
                      .arg(terminalSafe(server.name), terminalSafe(server.model),
                           terminalSafe(server.host))
                      .arg(server.port));
    }
}

// Browses for `timeout`, or until a signal stops it, then lists what was found.
QCoro::Task<> discover(TarvikDiscovery& discovery, SignalWatcher& watcher,
                       std::chrono::milliseconds timeout, bool json, int& status) {
    SignalFlag done;  // the time is up, or a signal came (also during the start)
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &done, &SignalFlag::raise);
    try {
        co_await discovery.start();
    } catch (const std::exception& error) {
        printLine(QStringLiteral("tarvik-cli: ") + terminalSafe(QString::fromUtf8(error.what())),
                  stderr);
        status = code(ExitStatus::failure);
        quitSoon();
        co_return;
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &done, &SignalFlag::raise);
    deadline.start(timeout);
    co_await done.wait();
    printServers(discovery.servers(), json);
    co_await discovery.stop();
    quitSoon();
}

int runDiscover(const CommandLine& line) {
    double seconds = 3;
    if (line.has(QStringLiteral("--timeout"))) {
        bool ok = false;
        seconds = line.value(QStringLiteral("--timeout")).toDouble(&ok);
        if (!ok || seconds <= 0 || seconds > 3600) {
            throw UsageError(
                QStringLiteral("--timeout takes seconds, more than 0 and at most 3600"));
        }
    }
    SignalWatcher watcher;  // before any thread starts, so that no thread takes the signals
    AppStartup startup;
    TarvikDiscovery& discovery = startup.app().get<ClientController>().discovery();
    int status = code(ExitStatus::ok);
    if (const std::optional<QString> failure = runEventLoop(discover(
            discovery, watcher, std::chrono::milliseconds(static_cast<qint64>(seconds * 1000)),
            line.has(QStringLiteral("--json")), status))) {
        return commandFailed("discover", *failure);
    }
    return status;
}

}  // namespace

const CliCommand& discoverCommand() {
    static const CliCommand command{
        "discover",
        "discover [--timeout S] [--json]",
        "list the servers announced on the LAN (default 3 s)",
        "Browses for Tarvik servers announced over mDNS for S seconds (default 3; Ctrl-C, SIGTERM\n"
        "or SIGHUP end it early), then prints one line per server: name, model and HOST:PORT,\n"
        "separated by tabs; exits 0.\n"
        "\n"
        "  --timeout S  how long to browse, in seconds (more than 0, at most 3600)\n"
        "  --json       one JSON object with the list of servers\n",
        {{"--timeout", true}, {"--json", false}},
        0,
        0,
        &runDiscover};
    return command;
}

}  // namespace tarvik
