#include "cli/server_argument.h"

#include "cli/command_line.h"
#include "cli/host_port.h"
#include "client/pasted_address.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace tarvik {

namespace {

constexpr int kDefaultPort = 52520;

DiscoveredServer at(const QString& host, int port) {
    return DiscoveredServer{QString(), QString(), host, static_cast<quint16>(port)};
}

DiscoveredServer fromUrl(const QString& text) {
    const PastedAddress url = splitPastedAddress(text);
    switch (url.fault) {
        case PastedAddress::Fault::otherScheme:
            throw UsageError(otherSchemeSentence(url.scheme));
        case PastedAddress::Fault::malformedUrl:
            throw UsageError(
                QStringLiteral("SERVER must be http://HOST[:PORT], HOST:PORT or a server's name"));
        case PastedAddress::Fault::none:
            break;
    }
    return at(url.host, url.port ? url.port->toInt() : kDefaultPort);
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
