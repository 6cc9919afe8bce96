// tarvik-cli: Tarvik without a window, for headless machines and scripts.

#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/terminal_text.h"
#include "core/app_version.h"

#include <QCoreApplication>

#include <array>
#include <cstdio>

namespace tarvik {

namespace {

std::array<const CliCommand*, 7> commands() {
    return {&serveCommand(),    &lanTestCommand(), &internetCommand(), &monitorCommand(),
            &discoverCommand(), &scanCommand(),    &pingCommand()};
}

const CliCommand* findCommand(const QString& name) {
    for (const CliCommand* command : commands()) {
        if (name == QLatin1String(command->name)) {
            return command;
        }
    }
    return nullptr;
}

QString usage() {
    QString text = QStringLiteral(
        "Usage: tarvik-cli COMMAND [OPTIONS]\n"
        "       tarvik-cli help COMMAND | --help | --version\n"
        "\n"
        "Commands:\n");
    for (const CliCommand* command : commands()) {
        text += QStringLiteral("  %1\n      %2\n")
                    .arg(QLatin1String(command->synopsis), QLatin1String(command->summary));
    }
    text += QStringLiteral(
        "\n"
        "Exit status: 0 success, 1 failure, 2 usage error, 130 a test cancelled by Ctrl-C.\n"
        "--json prints JSON objects with the program version and a UTC timestamp.\n");
    return text;
}

QString commandHelp(const CliCommand& command) {
    return QStringLiteral("Usage: tarvik-cli %1\n\n%2")
        .arg(QLatin1String(command.synopsis), QLatin1String(command.help));
}

int usageError(const QString& message, const QString& topic = {}) {
    std::fprintf(stderr, "tarvik-cli: %s\n", message.toLocal8Bit().constData());
    const CliCommand* command = topic.isEmpty() ? nullptr : findCommand(topic);
    std::fputs((command ? commandHelp(*command) : usage()).toLocal8Bit().constData(), stderr);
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
        std::fputs(usage().toLocal8Bit().constData(), stdout);
        return code(ExitStatus::ok);
    }
    if (first == QLatin1String("help")) {
        const CliCommand* command = findCommand(arguments.first());
        if (command == nullptr || arguments.size() > 1) {
            return usageError(
                QStringLiteral("no help for '%1'").arg(terminalSafe(arguments.join(u' '))));
        }
        std::fputs(commandHelp(*command).toLocal8Bit().constData(), stdout);
        return code(ExitStatus::ok);
    }
    const CliCommand* command = findCommand(first);
    if (command == nullptr) {
        return usageError(QStringLiteral("unknown command '%1'").arg(terminalSafe(first)));
    }
    try {
        const CommandLine line(arguments, command->options, command->minOperands,
                               command->maxOperands);
        if (line.wantsHelp()) {
            std::fputs(commandHelp(*command).toLocal8Bit().constData(), stdout);
            return code(ExitStatus::ok);
        }
        return command->run(line);
    } catch (const UsageError& error) {
        return usageError(QStringLiteral("%1: %2").arg(QLatin1String(command->name),
                                                       QString::fromStdString(error.what())),
                          QLatin1String(command->name));
    }
}

}  // namespace

}  // namespace tarvik

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tarvik::kAppVersion));
    return tarvik::dispatch(QCoreApplication::arguments().mid(1));
}
