#include "cli/cli_help.h"

#include "app/help_text.h"

namespace tarvik {

QList<const CliCommand*> cliCommands() {
    return {&serveCommand(),    &lanTestCommand(), &internetCommand(), &monitorCommand(),
            &discoverCommand(), &scanCommand(),    &pingCommand()};
}

const CliCommand* findCliCommand(const QString& name) {
    for (const CliCommand* command : cliCommands()) {
        if (name == QLatin1String(command->name)) {
            return command;
        }
    }
    return nullptr;
}

QString cliUsage() {
    QString text = QStringLiteral(
        "Usage: tarvik-cli COMMAND [OPTIONS]\n"
        "       tarvik-cli help COMMAND | --help | --version\n"
        "\n"
        "Commands:\n");
    for (const CliCommand* command : cliCommands()) {
        text += QStringLiteral("  %1\n      %2\n")
                    .arg(QLatin1String(command->synopsis), QLatin1String(command->summary));
    }
    text += u'\n';
    text += QLatin1String(kCliExitStatusHelp);
    text += u'\n';
    text += QLatin1String(kProgramFilesHelp);
    return text;
}

QString cliCommandHelp(const CliCommand& command) {
    return QStringLiteral("Usage: tarvik-cli %1\n\n%2")
        .arg(QLatin1String(command.synopsis), QLatin1String(command.help));
}

}  // namespace tarvik
