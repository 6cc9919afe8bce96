// tarvik-cli: Tarvik without a window, for headless machines and scripts.

#include "cli/discover_command.h"
#include "cli/serve_command.h"
#include "cli/test_command.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr const char* kUsage =
    "Usage: tarvik-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  serve [--name NAME]   run a LAN test server until Ctrl-C or SIGTERM\n"
    "  test SERVER [--json]  measure ping, jitter, download and upload against SERVER:\n"
    "                        http://HOST:PORT or the name of a server found on the LAN;\n"
    "                        the result is recorded and posted back; Ctrl-C cancels\n"
    "  discover [--timeout S]  list the servers announced on the LAN (default 3 s)\n";

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvik"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();

    int status = 2;
    if (command == QLatin1String("serve")) {
        status = tarvik::runServeCommand(arguments);
    } else if (command == QLatin1String("test")) {
        status = tarvik::runTestCommand(arguments);
    } else if (command == QLatin1String("discover")) {
        status = tarvik::runDiscoverCommand(arguments);
    }
    if (status == 2) {
        std::fputs(kUsage, stderr);
    }
    return status;
}
