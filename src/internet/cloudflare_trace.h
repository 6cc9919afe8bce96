#pragma once

#include "internet/cloudflare_endpoints.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tarvik {

class HttpClient;

// What the service's trace says about this connection: the public address it saw and the code
// of the location that answered.
struct CloudflareTrace {
    std::optional<QString> ip;
    std::optional<QString> colo;

    // "CloudflareTrace(ip: 203.0.113.7, colo: AMS)"
    QString toString() const;
    bool operator==(const CloudflareTrace&) const = default;
};

// origin + "/cdn-cgi/trace"
QString cloudflareTraceUri(const QString& origin = CloudflareEndpoints::defaultOrigin());

// Fetches and parses the trace on `client` (the caller's; it is not closed here) within 5 s.
// Any failure, a status other than 200 or a body too large for a trace answers none.
QCoro::Task<std::optional<CloudflareTrace>> fetchCloudflareTrace(
    HttpClient& client, QString origin = CloudflareEndpoints::defaultOrigin());

// "key=value" lines; none when no line holds a usable pair.
std::optional<CloudflareTrace> parseCloudflareTrace(const QString& body);

}  // namespace tarvik
