#pragma once

#include "cli/cli_command.h"

#include <QList>
#include <QString>

namespace tarvik {

inline constexpr const char* kCliExitStatusHelp =
    "Exit status: 0 success, 1 failure, 2 usage error. Ctrl-C, SIGTERM and SIGHUP stop every\n"
    "command: test, internet and scan then print what they measured or found and exit\n"
    "128 + the signal (130 Ctrl-C, 129 SIGHUP, 143 SIGTERM); serve, monitor and ping run\n"
    "until stopped and then print their summary and exit 0 (ping: 1 when attempts were made\n"
    "and none was answered); discover lists what it found and exits 0.\n"
    "--json prints JSON objects with the program version and a UTC timestamp.\n";

// Every command of tarvik-cli, in the order the help lists them.
QList<const CliCommand*> cliCommands();

const CliCommand* findCliCommand(const QString& name);

// `tarvik-cli --help`: the commands, exit statuses and files.
QString cliUsage();

// `tarvik-cli help COMMAND`.
QString cliCommandHelp(const CliCommand& command);

}  // namespace tarvik
