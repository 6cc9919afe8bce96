#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace tarvik {

// A response body produced piece by piece, pulled by the connection only as fast as the client
// reads. Each piece is an implicitly shared QByteArray, so handing one out copies nothing.
class ResponseStream {
public:
    virtual ~ResponseStream() = default;
    // The next piece, or none at the end.
    virtual std::optional<QByteArray> next() = 0;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    // When set, the body is streamed from here instead (no length is announced).
    std::shared_ptr<ResponseStream> stream;

    static HttpResponse text(int status, const QByteArray& body, HttpHeaders headers = {});
    static HttpResponse json(int status, const QByteArray& body, HttpHeaders headers = {});
};

}  // namespace tarvik
