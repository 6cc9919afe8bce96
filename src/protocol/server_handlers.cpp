#include "protocol/server_handlers.h"

#include <QRandomGenerator64>

#include <nlohmann/json.hpp>

namespace tarvik {

namespace {

// Sends the same shared chunk `remaining` times.
class RepeatedChunkStream : public ResponseStream {
public:
    RepeatedChunkStream(QByteArray chunk, int count)
        : _chunk(std::move(chunk)), _remaining(count) {}

    std::optional<QByteArray> next() override {
        if (_remaining <= 0) {
            return std::nullopt;
        }
        --_remaining;
        return _chunk;
    }

private:
    const QByteArray _chunk;
    int _remaining;
};

QByteArray errorJson(const QString& error) {
    return QByteArray::fromStdString(nlohmann::json{{"error", error.toStdString()}}.dump());
}

}  // namespace

ProtocolHandlers::ProtocolHandlers(IdentitySource identity, ResultSink results,
                                   SameHostTest sameHost)
    : _identity(std::move(identity)),
      _results(std::move(results)),
      _sameHost(std::move(sameHost)) {}

HttpHeaders ProtocolHandlers::noCacheHeaders() {
    return {
        {QByteArrayLiteral("cache-control"),
         QByteArrayLiteral("no-store, no-cache, must-revalidate, max-age=0")},
        {QByteArrayLiteral("pragma"), QByteArrayLiteral("no-cache")},
    };
}

HttpResponse ProtocolHandlers::_route(const HttpRequest& request, const QByteArray& body) {
    if (request.path == QLatin1String("api/info")) {
        return _info(request);
    }
    if (request.path == QLatin1String("api/garbage")) {
        return _garbage(request);
    }
    if (request.path == QLatin1String("api/empty")) {
        // The body has already been drained by the connection.
        return HttpResponse::text(200, {}, noCacheHeaders());
    }
    if (request.path == QLatin1String("api/result")) {
        return _result(request, body);
    }
    return HttpResponse::text(404, QByteArrayLiteral("not found"));
}

int ProtocolHandlers::_chunkCount(const QUrlQuery& query) {
    bool ok = false;
    const qlonglong requested =
        query.queryItemValue(QStringLiteral("ckSize"), QUrl::FullyDecoded).toLongLong(&ok);
    if (!ok) {
        return kDefaultChunks;
    }
    return static_cast<int>(std::clamp<qlonglong>(requested, 1, kMaxChunks));
}

std::optional<QString> ProtocolHandlers::_peerAddress(const HttpRequest& request) {
    const QString address = request.context.value(kClientIpKey);
    if (address.isEmpty()) {
        return std::nullopt;
    }
    return address;
}

const QByteArray& ProtocolHandlers::downloadChunk() {
    if (_chunk.isEmpty()) {
        // Random bytes so that no link-level compression can flatter the figure.
        QByteArray chunk(kChunkBytes, Qt::Uninitialized);
        QRandomGenerator64 generator(QRandomGenerator::system()->generate64());
        generator.fillRange(reinterpret_cast<quint64*>(chunk.data()),
                            static_cast<qsizetype>(kChunkBytes / sizeof(quint64)));
        _chunk = std::move(chunk);
    }
    return _chunk;
}

HttpResponse ProtocolHandlers::_info(const HttpRequest& request) const {
    return HttpResponse::json(200, serverInfoJson(_identity(), _sameHost(_peerAddress(request))),
                              noCacheHeaders());
}

HttpResponse ProtocolHandlers::_garbage(const HttpRequest& request) {
    HttpHeaders headers = noCacheHeaders();
    headers.append(
        {QByteArrayLiteral("content-type"), QByteArrayLiteral("application/octet-stream")});
    headers.append({QByteArrayLiteral("content-encoding"), QByteArrayLiteral("identity")});
    HttpResponse response = HttpResponse::text(200, {}, std::move(headers));
    response.stream =
        std::make_shared<RepeatedChunkStream>(downloadChunk(), _chunkCount(request.query));
    return response;
}

HttpResponse ProtocolHandlers::_result(const HttpRequest& request, const QByteArray& body) const {
    auto parsed = parseTestResult(body, _peerAddress(request));
    if (const auto* refusal = std::get_if<ResultRefusal>(&parsed)) {
        return HttpResponse::text(400, errorJson(refusal->error));
    }
    if (_gate) {
        if (const std::optional<QString> refusal =
                _gate(_peerAddress(request).value_or(QString()))) {
            return HttpResponse::text(400, errorJson(*refusal));
        }
    }
    _results(std::get<TestResultRecord>(parsed));
    return HttpResponse::json(200, QByteArrayLiteral("{\"success\":true}"));
}

}  // namespace tarvik
