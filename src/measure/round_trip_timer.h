#pragma once

#include <chrono>
#include <memory>

namespace tarvik {

class HttpClient;
class HttpExchange;
struct HttpRequestSpec;

// Times a request's round trip by the kernel's clocks: from just before the request is handed to
// the connection to the moment the first byte of its answer reached this machine (the socket's
// receive timestamp). When the engine thread wakes late, the answer is read late but came on
// time, so the wake-up adds nothing. Without a timestamp, or on a connection the request had to
// open (where the first bytes may be a TLS handshake's), the time until the exchange completed.
class RoundTripTimer {
public:
    RoundTripTimer();
    ~RoundTripTimer();
    RoundTripTimer(const RoundTripTimer&) = delete;
    RoundTripTimer& operator=(const RoundTripTimer&) = delete;

    // Starts `spec` on `client`, noting the time at once before. One request per timer.
    std::unique_ptr<HttpExchange> start(HttpClient& client, HttpRequestSpec spec);
    // The round trip of the request start() sent, once its exchange has completed.
    std::chrono::microseconds roundTrip(const HttpExchange& exchange) const;
    // Whether roundTrip() is the kernel's timing rather than the exchange's.
    bool timedByKernel(const HttpExchange& exchange) const;

private:
    struct Marks;
    std::shared_ptr<Marks> _marks;  // shared with the request's socket watchers
};

}  // namespace tarvik
