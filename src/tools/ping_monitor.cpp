#include "tools/ping_monitor.h"

#include <QRegularExpression>

namespace tarvik {

namespace {

constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;

}  // namespace

std::optional<int> parsePingPort(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    if (i == trimmed.size()) {
        return std::nullopt;
    }
    // Parsed by hand so only ASCII digits count and long inputs cannot overflow.
    qint64 value = 0;
    for (; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = std::min<qint64>(value * 10 + (c - u'0'), qint64{kMaxPort} + 1);
    }
    if (negative) {
        value = -value;
    }
    if (value < kMinPort || value > kMaxPort) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<QString> pingHostError(const QString& text) {
    const QString host = text.trimmed();
    if (host.isEmpty()) {
        return QStringLiteral("Enter a host name or IP address to probe.");
    }
    if (host.contains(u'/')) {
        return QStringLiteral(
            "Enter just a host, with no scheme or path — \"example.com\", not "
            "\"https://example.com/status\".");
    }
    // Brackets and colons let IPv6 literals through.
    static const QRegularExpression allowed(QStringLiteral("\\A[A-Za-z0-9._\\-:\\[\\]]+\\z"));
    if (!allowed.match(host).hasMatch()) {
        return QStringLiteral("That does not look like a host name or IP address.");
    }
    return std::nullopt;
}

}  // namespace tarvik
