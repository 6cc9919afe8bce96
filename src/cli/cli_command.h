#pragma once

#include <QStringList>

namespace tarvik {

// One tarvik-cli command. `run` answers the exit status (see ExitStatus) and throws
// UsageError for a command line it cannot take.
struct CliCommand {
    const char* name;
    const char* synopsis;  // "test SERVER [--json]"
    const char* summary;   // one line for the command list
    const char* help;      // the rest of `tarvik-cli help COMMAND`
    int (*run)(const QStringList& arguments);
};

// Ends the event loop once control returns to it (safe before the loop has started).
void quitSoon();

const CliCommand& serveCommand();
const CliCommand& discoverCommand();
const CliCommand& lanTestCommand();

}  // namespace tarvik
