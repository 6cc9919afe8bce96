#pragma once

#include "cli/command_line.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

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

// Runs a command's main task on the event loop until the loop is quit. A failure the task lets
// escape (a settings file that cannot be written, say) ends the loop at once, so no command can
// hang on it: its text is answered. Answers none when the task did not fail.
std::optional<QString> runEventLoop(QCoro::Task<> task);

// What a command prints and answers for such a failure: one line on stderr, status 1.
int commandFailed(const char* command, const QString& failure);

const CliCommand& serveCommand();
const CliCommand& discoverCommand();
const CliCommand& lanTestCommand();
const CliCommand& internetCommand();
const CliCommand& monitorCommand();
const CliCommand& scanCommand();
const CliCommand& pingCommand();

}  // namespace tarvik
