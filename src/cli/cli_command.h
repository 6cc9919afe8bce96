#pragma once

#include "cli/command_line.h"

#include <QList>

namespace tarvik {

// One tarvik-cli command: its options and operands, and `run`, which answers the exit status
// (see ExitStatus) and throws UsageError for values it cannot take.
struct CliCommand {
    const char* name;
    const char* synopsis;  // "test SERVER [--json]"
    const char* summary;   // one line for the command list
    const char* help;      // the rest of `tarvik-cli help COMMAND`
    QList<OptionSpec> options;
    int minOperands = 0;
    int maxOperands = 0;
    int (*run)(const CommandLine& line) = nullptr;
};

// Ends the event loop once control returns to it (safe before the loop has started).
void quitSoon();

const CliCommand& serveCommand();
const CliCommand& discoverCommand();
const CliCommand& lanTestCommand();
const CliCommand& internetCommand();
const CliCommand& monitorCommand();
const CliCommand& scanCommand();
const CliCommand& pingCommand();

}  // namespace tarvik
