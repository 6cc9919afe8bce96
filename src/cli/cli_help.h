#pragma once

#include "cli/cli_command.h"

#include <QList>
#include <QString>

namespace tarvik {

inline constexpr const char* kCliExitStatusHelp =
    "Exit status: 0 success, 1 failure, 2 usage error; test, internet and scan stopped by a\n"
    "signal exit 128 + the signal (130 Ctrl-C, 143 SIGTERM); serve, discover, monitor and\n"
    "ping run until stopped and then exit 0 with their summary.\n"
    "--json prints JSON objects with the program version and a UTC timestamp.\n";

// Every command of tarvik-cli, in the order the help lists them.
QList<const CliCommand*> cliCommands();

const CliCommand* findCliCommand(const QString& name);

// `tarvik-cli --help`: the commands, exit statuses and files.
QString cliUsage();

// `tarvik-cli help COMMAND`.
QString cliCommandHelp(const CliCommand& command);

}  // namespace tarvik
