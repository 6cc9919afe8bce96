#pragma once

#include "cli/cli_command.h"

#include <QList>
#include <QString>

namespace tarvik {

inline constexpr const char* kCliExitStatusHelp =
    "Exit status: 0 success, 1 failure, 2 usage error, 130 a test cancelled by Ctrl-C.\n"
    "--json prints JSON objects with the program version and a UTC timestamp.\n";

// Every command of tarvik-cli, in the order the help lists them.
QList<const CliCommand*> cliCommands();

const CliCommand* findCliCommand(const QString& name);

// `tarvik-cli --help`: the commands, exit statuses and files.
QString cliUsage();

// `tarvik-cli help COMMAND`.
QString cliCommandHelp(const CliCommand& command);

}  // namespace tarvik
