#include "internet/cloudflare_trace.h"

#include "net/http_await.h"
#include "net/http_client.h"

#include <QMap>

#include <chrono>

namespace tarvik {
namespace {

constexpr std::chrono::milliseconds kTraceTimeout = std::chrono::seconds(5);
// A trace is a few hundred bytes; anything much larger is not one and is not kept.
constexpr qsizetype kMaxTraceBytes = 64 * 1024;

QString optionalText(const std::optional<QString>& value) {
    return value.value_or(QStringLiteral("null"));
}

HttpRequestSpec traceRequest(const QString& origin) {
    HttpRequestSpec request;
    request.url = cloudflareTraceUri(origin);
    request.headers = {
        {QByteArrayLiteral("cache-control"), QByteArrayLiteral("no-cache, no-store")}};
    request.totalTimeout = kTraceTimeout;
    request.keepBody = true;
    // Abandoning the rest keeps an endless answer from growing memory.
    request.onBodyPiece = [](const HttpExchange& exchange, qsizetype) {
        return exchange.body().size() <= kMaxTraceBytes;
    };
    return request;
}

}  // namespace

QString CloudflareTrace::toString() const {
    return QStringLiteral("CloudflareTrace(ip: ") + optionalText(ip) + QStringLiteral(", colo: ") +
           optionalText(colo) + u')';
}

QString cloudflareTraceUri(const QString& origin) {
    return origin + QStringLiteral("/cdn-cgi/trace");
}

QCoro::Task<std::optional<CloudflareTrace>> fetchCloudflareTrace(HttpClient& client,
                                                                 QString origin) {
    try {
        const std::unique_ptr<HttpExchange> exchange = client.start(traceRequest(origin));
        co_await waitForCompletion(*exchange);
        if (exchange->abandoned() || exchange->status() != 200) {
            co_return std::nullopt;
        }
        co_return parseCloudflareTrace(QString::fromUtf8(exchange->body()));
    } catch (...) {
        // The trace only adds detail to a result; no failure of it may reach the caller.
    }
    co_return std::nullopt;
}

std::optional<CloudflareTrace> parseCloudflareTrace(const QString& body) {
    QMap<QString, QString> pairs;
    for (const QString& rawLine : body.split(u'\n')) {
        const QString line = rawLine.trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) {
            continue;
        }
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (!key.isEmpty() && !value.isEmpty()) {
            pairs.insert(key, value);
        }
    }
    if (pairs.isEmpty()) {
        return std::nullopt;
    }
    const auto valueOf = [&pairs](const QString& key) -> std::optional<QString> {
        const auto it = pairs.constFind(key);
        return it == pairs.cend() ? std::nullopt : std::optional<QString>(*it);
    };
    return CloudflareTrace{valueOf(QStringLiteral("ip")), valueOf(QStringLiteral("colo"))};
}

}  // namespace tarvik
