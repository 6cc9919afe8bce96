#pragma once

// Blocking HTTP helpers for tests: libcurl and raw sockets, run on a worker thread while the
// test thread's Qt event loop keeps the server under test serving.

#include "support/wait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>

using CURL = void;

namespace tarvik::testing {

// Runs `work` on another thread and keeps this thread's event loop turning until it is done.
// `whileWaiting`, if given, is called about every millisecond meanwhile.
template <class F>
auto offThread(F work, const std::function<void()>& whileWaiting = {}) -> decltype(work()) {
    auto future = std::async(std::launch::async, std::move(work));
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (whileWaiting) {
            whileWaiting();
        }
        if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return future.get();
}

// A loopback port on which nothing listens (it was free a moment ago).
quint16 closedPort();

struct HttpResult {
    long status = 0;
    std::string error;  // libcurl's message when the transfer failed
    QByteArray body;
    qint64 bodyBytes = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    long connectsMade = 0;

    bool hasHeader(const std::string& name) const { return headers.count(name) != 0; }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct RequestOptions {
    std::string method = "GET";
    QByteArray body;                // sent with a content length
    qint64 streamedBodyBytes = -1;  // when >= 0: a body of this size from a reused buffer
    bool chunked = false;           // send the streamed body chunked
    std::string sourceAddress;      // bind to this local address (127.0.0.2 is another client)
    std::vector<std::string> headers;
    bool keepBody = true;  // false: count body bytes only
};

// One libcurl easy handle: requests made through it reuse its connection.
class CurlSession {
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    HttpResult request(const std::string& url, const RequestOptions& options = {});

private:
    CURL* _curl;
};

HttpResult httpRequest(const std::string& url, const RequestOptions& options = {});

// A plain TCP connection for what a well-behaved client would never send.
class RawConnection {
public:
    explicit RawConnection(quint16 port, const char* sourceAddress = nullptr);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool send(const QByteArray& bytes);
    // Ends the sending side (shutdown for writing); the answer can still be read.
    void finishSending();
    // Reads up to `max` bytes, waiting at most `timeout`; empty on end of stream or time-out.
    QByteArray receiveSome(qsizetype max, std::chrono::milliseconds timeout);
    // Reads until the peer closes (or the time-out); answers everything read.
    QByteArray receiveAll(std::chrono::milliseconds timeout);
    // True when the peer has closed (end of stream or reset) within `timeout`.
    bool waitClosed(std::chrono::milliseconds timeout);
    void close();

private:
    int _fd = -1;
};

// Resident memory of this process, in bytes.
qint64 residentBytes();

}  // namespace tarvik::testing
