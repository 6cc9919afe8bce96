#include "measure/metered_upload_request.h"

#include "measure/upload_queue_limit.h"

#include <QPointer>

namespace tarvik {

void AbortSignal::complete() {
    if (_completed) {
        return;
    }
    _completed = true;
    const auto callbacks = std::move(_callbacks);
    for (const auto& callback : callbacks) {
        callback();
    }
}

void AbortSignal::onComplete(std::function<void()> callback) {
    if (_completed) {
        callback();
    } else {
        _callbacks.push_back(std::move(callback));
    }
}

MeteredUploadRequest::MeteredUploadRequest(QByteArray method, QString url, BodySource body,
                                           std::shared_ptr<AbortSignal> abortSignal)
    : _method(std::move(method)),
      _url(std::move(url)),
      _body(std::move(body)),
      _abortSignal(std::move(abortSignal)) {}

HttpRequestSpec MeteredUploadRequest::finalize() const {
    HttpRequestSpec spec;
    spec.method = _method;
    spec.url = _url;
    // Bytes count when they are handed over; an unsent queue of a short span of the body's own
    // rate keeps that moment close to the moment they leave without starving a fast link.
    auto limit = std::make_shared<UploadQueueLimit>();
    spec.bodySource = [body = _body, limit]() -> std::optional<QByteArrayView> {
        std::optional<QByteArrayView> slice = body();
        if (slice) {
            limit->handed(slice->size());
        }
        return slice;
    };
    spec.unsentLimitBytes = [limit] { return limit->bytes(); };
    return spec;
}

std::unique_ptr<HttpExchange> MeteredUploadRequest::send(
    HttpClient& client, std::chrono::milliseconds answerGapTimeout) const {
    HttpRequestSpec spec = finalize();
    spec.bodyGapTimeout = answerGapTimeout;
    std::unique_ptr<HttpExchange> exchange = client.start(std::move(spec));
    _abortSignal->onComplete([target = QPointer<HttpExchange>(exchange.get())] {
        if (target) {
            target->abort();
        }
    });
    return exchange;
}

}  // namespace tarvik
