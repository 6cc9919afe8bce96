#include "protocol/http_response.h"

namespace tarvik {

HttpResponse HttpResponse::text(int status, const QByteArray& body, HttpHeaders headers) {
    return HttpResponse{status, std::move(headers), body, nullptr};
}

HttpResponse HttpResponse::json(int status, const QByteArray& body, HttpHeaders headers) {
    headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")});
    return HttpResponse{status, std::move(headers), body, nullptr};
}

}  // namespace tarvik
