// tarvik-cli: Tarvik without a window, for headless machines and scripts.

#include "cli/cli_command.h"
#include "cli/cli_help.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/terminal_text.h"
#include "core/app_version.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <csignal>
#include <cstdio>

#include <pthread.h>

namespace tarvik {

namespace {

int usageError(const QString& message, const QString& topic = {}) {
    std::fprintf(stderr, "tarvik-cli: %s\n", message.toLocal8Bit().constData());
    const CliCommand* command = topic.isEmpty() ? nullptr : findCliCommand(topic);
    std::fputs((command ? cliCommandHelp(*command) : cliUsage()).toLocal8Bit().constData(), stderr);
    return code(ExitStatus::usage);
}

int dispatch(QStringList arguments) {
    if (arguments.isEmpty()) {
        return usageError(QStringLiteral("no command given"));
    }
    const QString first = arguments.takeFirst();
    if (first == QLatin1String("--version")) {
        std::printf("tarvik-cli %s\n", kAppVersion);
        return code(ExitStatus::ok);
    }
    if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
        (first == QLatin1String("help") && arguments.isEmpty())) {
        std::fputs(cliUsage().toLocal8Bit().constData(), stdout);
        return code(ExitStatus::ok);
    }
    if (first == QLatin1String("help")) {
        const CliCommand* command = findCliCommand(arguments.first());
        if (command == nullptr || arguments.size() > 1) {
            return usageError(
                QStringLiteral("no help for '%1'").arg(terminalSafe(arguments.join(u' '))));
        }
        std::fputs(cliCommandHelp(*command).toLocal8Bit().constData(), stdout);
        return code(ExitStatus::ok);
    }
    const CliCommand* command = findCliCommand(first);
    if (command == nullptr) {
        return usageError(QStringLiteral("unknown command '%1'").arg(terminalSafe(first)));
    }
    try {
        const CommandLine line(arguments, command->options, command->minOperands,
                               command->maxOperands);
        if (line.wantsHelp()) {
            std::fputs(cliCommandHelp(*command).toLocal8Bit().constData(), stdout);
            return code(ExitStatus::ok);
        }
        return command->run(line);
    } catch (const UsageError& error) {
        return usageError(QStringLiteral("%1: %2").arg(QLatin1String(command->name),
                                                       QString::fromStdString(error.what())),
                          QLatin1String(command->name));
    } catch (const std::exception& error) {
        // Whatever a command lets escape ends it with its text, never with an abort.
        return commandFailed(command->name, QString::fromUtf8(error.what()));
    }
}

}  // namespace

}  // namespace tarvik

int main(int argc, char* argv[]) {
    // Ctrl-C or SIGTERM from the first moment waits for the command's own handling (a signalfd,
    // made before any thread starts), so even an early signal ends with what the command has.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tarvik::kAppVersion));
    // Background failures go to the debug log; a terminal shows only what the command prints.
    // QT_LOGGING_RULES="tarvik.*.debug=true" brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("tarvik.*.debug=false"));
    return tarvik::dispatch(QCoreApplication::arguments().mid(1));
}
