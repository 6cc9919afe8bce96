#include "cli/server_argument.h"

#include "cli/command_line.h"
#include "cli/host_port.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace tarvik {

namespace {

constexpr int kDefaultPort = 52520;

DiscoveredServer at(const QString& host, int port) {
    return DiscoveredServer{QString(), QString(), host, static_cast<quint16>(port)};
}

DiscoveredServer fromUrl(const QString& text) {
    const QString scheme = text.section(QStringLiteral("://"), 0, 0).toLower();
    if (scheme != QLatin1String("http")) {
        throw UsageError(QStringLiteral("Tarvik servers answer plain http://, not %1://: give "
                                        "http://HOST:PORT")
                             .arg(scheme));
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment()) {
        throw UsageError(
            QStringLiteral("SERVER must be http://HOST[:PORT], HOST:PORT or a "
                           "server's name"));
    }
    return at(url.host(), url.port(kDefaultPort));
}

}  // namespace

ServerArgument parseServerArgument(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.contains(QStringLiteral("://"))) {
        return {fromUrl(trimmed), {}};
    }
    if (QHostAddress address; address.setAddress(trimmed)) {
        return {at(trimmed, kDefaultPort), {}};
    }
    // "[IPV6]", "[IPV6]:PORT" and "HOST:PORT": one word with a colon is an address, never a name.
    static const QRegularExpression hostAndPort(
        QStringLiteral("^(\\[[^\\]]*\\](:.*)?|[^\\s:]+:\\S*)$"));
    if (hostAndPort.match(trimmed).hasMatch()) {
        const HostPort parsed = parseHostPort(trimmed, kDefaultPort);
        return {at(parsed.host, parsed.port), {}};
    }
    return {std::nullopt, trimmed};
}

}  // namespace tarvik
