#include "client/pasted_address.h"

#include <QRegularExpression>
#include <QUrl>

namespace tarvik {

namespace {

PastedAddress fromUrl(const QString& text) {
    PastedAddress out;
    out.form = PastedAddress::Form::url;
    out.scheme = text.section(QStringLiteral("://"), 0, 0).toLower();
    if (out.scheme != QLatin1String("http")) {
        out.fault = PastedAddress::Fault::otherScheme;
        return out;
    }
    // The server answers at its root; a path, query or user is not an address of it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment()) {
        out.fault = PastedAddress::Fault::malformedUrl;
        return out;
    }
    out.host = url.host();
    if (url.port() != -1) {
        out.port = QString::number(url.port());
    }
    return out;
}

}  // namespace

PastedAddress splitPastedAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.contains(QStringLiteral("://"))) {
        return fromUrl(trimmed);
    }
    PastedAddress out;
    out.host = trimmed;
    static const QRegularExpression bracketed(QStringLiteral("^\\[([^\\]]*)\\](?::(.*))?$"));
    if (const QRegularExpressionMatch m = bracketed.match(trimmed); m.hasMatch()) {
        out.form = PastedAddress::Form::hostAndPort;
        out.host = m.captured(1).trimmed();
        if (m.hasCaptured(2)) {
            out.port = m.captured(2).trimmed();
        }
    } else if (trimmed.count(u':') == 1) {
        // One colon: HOST:PORT. Two or more make a bare IPv6 address.
        out.form = PastedAddress::Form::hostAndPort;
        out.host = trimmed.section(u':', 0, 0).trimmed();
        out.port = trimmed.section(u':', 1).trimmed();
    }
    return out;
}

QString otherSchemeSentence(const QString& scheme) {
    return QStringLiteral("Tarvik servers answer plain http://, not %1://: give http://HOST:PORT")
        .arg(scheme);
}

}  // namespace tarvik
