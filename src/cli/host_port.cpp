#include "cli/host_port.h"

#include "cli/command_line.h"
#include "tools/ping_monitor.h"

#include <QRegularExpression>

namespace tarvik {

HostPort parseHostPort(const QString& operand, int defaultPort) {
    const QString text = operand.trimmed();
    QString host = text;
    QString port = QString::number(defaultPort);
    bool portGiven = false;
    static const QRegularExpression bracketed(QStringLiteral("^\\[([^\\]]*)\\](?::(.*))?$"));
    if (const QRegularExpressionMatch m = bracketed.match(text); m.hasMatch()) {
        host = m.captured(1);
        if (m.hasCaptured(2)) {
            port = m.captured(2);
            portGiven = true;
        }
    } else if (text.count(u':') == 1) {
        host = text.section(u':', 0, 0);
        port = text.section(u':', 1);
        portGiven = true;
    }
    if (const std::optional<QString> error = pingHostError(host)) {
        throw UsageError(*error);
    }
    const std::optional<int> number = parsePingPort(port);
    if (!number) {
        throw UsageError(QStringLiteral("Enter a port between 1 and 65535."));
    }
    return HostPort{host.trimmed(), *number, portGiven};
}

}  // namespace tarvik
