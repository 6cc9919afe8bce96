#pragma once

#include "protocol/http_request.h"
#include "protocol/http_response.h"
#include "protocol/measurement.h"

#include <functional>
#include <optional>

namespace tarvik {

// The four measurement endpoints under "api/": identity, download source, upload sink and
// result drop box. Keeps no per-request state.
class ProtocolHandlers {
public:
    using IdentitySource = std::function<ServerIdentity()>;
    using ResultSink = std::function<void(const TestResultRecord&)>;
    using SameHostTest = std::function<bool(const std::optional<QString>&)>;
    // Asked, after every check of a result has passed, whether this client may post one now:
    // none to take it, or why not ("no test to record"), answered 400 with that error. No gate:
    // every valid result is taken.
    using ResultGate = std::function<std::optional<QString>(const QString& clientIp)>;

    static constexpr qsizetype kChunkBytes = 1024 * 1024;
    static constexpr int kDefaultChunks = 4;
    static constexpr int kMaxChunks = 1024;
    static inline const QString kClientIpKey = QStringLiteral("tarvik.client_ip");

    ProtocolHandlers(IdentitySource identity, ResultSink results, SameHostTest sameHost);

    void setResultGate(ResultGate gate) { _gate = std::move(gate); }

    // Answers a request whose body has been read in full (drained, or kept for "api/result").
    HttpResponse _route(const HttpRequest& request, const QByteArray& body);

    // "ckSize" resolved: missing or not an integer gives 4, then clamped to 1..1024.
    static int _chunkCount(const QUrlQuery& query);
    // The client address the server put into the request context, if any.
    static std::optional<QString> _peerAddress(const HttpRequest& request);
    // The "no-cache" header set.
    static HttpHeaders noCacheHeaders();

    // The download chunk, built on first use and shared by every download after that.
    const QByteArray& downloadChunk();

private:
    HttpResponse _info(const HttpRequest& request) const;
    HttpResponse _garbage(const HttpRequest& request);
    HttpResponse _result(const HttpRequest& request, const QByteArray& body) const;

    IdentitySource _identity;
    ResultSink _results;
    SameHostTest _sameHost;
    ResultGate _gate;
    QByteArray _chunk;
};

}  // namespace tarvik
