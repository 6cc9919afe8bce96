// tarvik-cli: Tarvik without a window, for headless machines and scripts.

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
    "  test URL [--json]     measure ping, jitter, download and upload against the server\n"
    "                        at URL (http://HOST:PORT); Ctrl-C cancels\n";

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
    }
    if (status == 2) {
        std::fputs(kUsage, stderr);
    }
    return status;
}
