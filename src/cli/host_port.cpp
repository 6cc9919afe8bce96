#include "cli/host_port.h"

#include "cli/command_line.h"
#include "ping/ping_monitor.h"

#include <QRegularExpression>

namespace tarvik {

HostPort parseHostPort(const QString& operand, int defaultPort) {
    const QString text = operand.trimmed();
    QString host = text;
    QString port = QString::number(defaultPort);
    bool portGiven = false;
    // A scheme or a path ("http://host/") is no host: say so before reading a port from it.
    if (text.contains(u'/')) {
        throw UsageError(*pingHostError(text));
    }
    static const QRegularExpression bracketed(QStringLiteral("^\\[([^\\]]*)\\](?::(.*))?$"));
    if (const QRegularExpressionMatch m = bracketed.match(text); m.hasMatch()) {
        host = m.captured(1);
        if (!host.contains(u':')) {  // brackets are for IPv6 addresses only
            throw UsageError(QStringLiteral("That does not look like a host name or IP address."));
        }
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
