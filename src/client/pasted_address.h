#pragma once

#include <QString>

#include <optional>

namespace tarvik {

// A server's address as people paste it: the URL the server screen shows
// (http://HOST[:PORT][/]), HOST:PORT, [IPV6] or [IPV6]:PORT, or a host alone (a name, an IPv4 or
// a bare IPv6 literal). Only splits: the port is kept as written for the caller's own rules.
struct PastedAddress {
    enum class Form { hostOnly, hostAndPort, url };
    enum class Fault { none, otherScheme, malformedUrl };

    Form form = Form::hostOnly;
    Fault fault = Fault::none;
    QString host;                 // trimmed, without brackets
    std::optional<QString> port;  // when the text carried one
    QString scheme;               // lower case, for a URL
};

PastedAddress splitPastedAddress(const QString& text);

// Why an address with another scheme cannot work, in one sentence.
QString otherSchemeSentence(const QString& scheme);

}  // namespace tarvik
