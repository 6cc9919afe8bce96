#include "measure/round_trip_timer.h"

#include "measure/receive_timestamp.h"
#include "net/http_client.h"

#include <optional>

namespace tarvik {

struct RoundTripTimer::Marks {
    std::chrono::nanoseconds sentAt{};  // on the receive timestamps' clock
    std::chrono::steady_clock::time_point sentAtSteady;
    std::optional<std::chrono::nanoseconds> firstByteAt;
};

RoundTripTimer::RoundTripTimer() : _marks(std::make_shared<Marks>()) {}

RoundTripTimer::~RoundTripTimer() = default;

std::unique_ptr<HttpExchange> RoundTripTimer::start(HttpClient& client, HttpRequestSpec spec) {
    // Timestamps must be on before the answer arrives: for a new connection before it opens.
    spec.onSocket = [](int socket) { enableReceiveTimestamps(socket); };
    spec.beforeResponseRead = [marks = _marks](int socket) {
        if (!marks->firstByteAt) {
            marks->firstByteAt = peekReceiveTime(socket);
        }
    };
    _marks->sentAtSteady = std::chrono::steady_clock::now();
    _marks->sentAt = timestampClockNow();
    return client.start(std::move(spec));
}

bool RoundTripTimer::timedByKernel(const HttpExchange& exchange) const {
    return exchange.reusedConnection() && _marks->firstByteAt &&
           *_marks->firstByteAt >= _marks->sentAt;
}

std::chrono::microseconds RoundTripTimer::roundTrip(const HttpExchange& exchange) const {
    if (timedByKernel(exchange)) {
        return std::chrono::duration_cast<std::chrono::microseconds>(*_marks->firstByteAt -
                                                                     _marks->sentAt);
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(exchange.completedAt() -
                                                                 _marks->sentAtSteady);
}

}  // namespace tarvik
