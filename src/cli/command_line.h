#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace tarvik {

// A command line that breaks the command's rules; the text names what was wrong.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// One option a command takes: "--json" (a flag) or "--name NAME" (takes a value).
struct OptionSpec {
    QString name;
    bool takesValue = false;
};

// A command's arguments, checked against its options and the number of operands it takes.
// "--help" and "-h" are understood by every command.
class CommandLine {
public:
    // Throws UsageError for an unknown option, an option without its value, or (unless help
    // was asked for) a wrong number of operands. "--" ends the options.
    CommandLine(const QStringList& arguments, const QList<OptionSpec>& options, int minOperands,
                int maxOperands);

    bool wantsHelp() const { return _help; }
    bool has(const QString& option) const { return _values.contains(option); }
    QString value(const QString& option) const { return _values.value(option); }
    const QStringList& operands() const { return _operands; }

private:
    QHash<QString, QString> _values;
    QStringList _operands;
    bool _help = false;
};

}  // namespace tarvik
