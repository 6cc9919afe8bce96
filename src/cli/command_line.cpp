#include "cli/command_line.h"

#include "cli/terminal_text.h"

#include <algorithm>

namespace tarvik {

CommandLine::CommandLine(const QStringList& arguments, const QList<OptionSpec>& options,
                         int minOperands, int maxOperands) {
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || !argument.startsWith(u'-')) {
            _operands << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            _help = true;
            continue;
        }
        const auto known = std::find_if(options.begin(), options.end(),
                                        [&](const OptionSpec& o) { return o.name == argument; });
        if (known == options.end()) {
            throw UsageError(QStringLiteral("unknown option '%1'").arg(terminalSafe(argument)));
        }
        if (known->takesValue) {
            if (i + 1 >= arguments.size()) {
                throw UsageError(QStringLiteral("option '%1' needs a value").arg(argument));
            }
            _values.insert(argument, arguments[++i]);
        } else {
            _values.insert(argument, QString());
        }
    }
    if (_help) {
        return;
    }
    if (_operands.size() < minOperands) {
        throw UsageError(QStringLiteral("missing argument"));
    }
    if (_operands.size() > maxOperands) {
        throw UsageError(
            QStringLiteral("unexpected argument '%1'").arg(terminalSafe(_operands[maxOperands])));
    }
}

}  // namespace tarvik
