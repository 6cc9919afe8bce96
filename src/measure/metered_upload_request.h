#pragma once

#include "net/http_client.h"

#include <functional>
#include <memory>
#include <vector>

namespace tarvik {

// A one-shot signal that aborts the request it was given to, wherever that request is.
class AbortSignal {
public:
    void complete();
    bool isCompleted() const { return _completed; }
    // Runs `callback` on completion, or at once when already completed.
    void onComplete(std::function<void()> callback);

private:
    bool _completed = false;
    std::vector<std::function<void()>> _callbacks;
};

// An upload whose body is produced while it is being sent, with no declared length (so it goes
// out chunked, without a content type), and which an AbortSignal can cut off at any moment.
class MeteredUploadRequest {
public:
    using BodySource = std::function<std::optional<QByteArrayView>()>;

    MeteredUploadRequest(QByteArray method, QString url, BodySource body,
                         std::shared_ptr<AbortSignal> abortSignal);

    // The request as the HTTP client sends it; `body` is asked for slices as they are sent.
    HttpRequestSpec finalize() const;
    // Starts the request on `client` and ties the abort signal to it. Once the answer has begun,
    // a gap of `answerGapTimeout` in it fails the request.
    std::unique_ptr<HttpExchange> send(HttpClient& client,
                                       std::chrono::milliseconds answerGapTimeout) const;

    const std::shared_ptr<AbortSignal>& abortSignal() const { return _abortSignal; }

private:
    QByteArray _method;
    QString _url;
    BodySource _body;
    std::shared_ptr<AbortSignal> _abortSignal;
};

}  // namespace tarvik
