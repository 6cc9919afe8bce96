#include "support/http_test_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QTcpServer>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace tarvik::testing {

namespace {

struct Transfer {
    HttpResult* result;
    bool keepBody;
    qint64 toSend = 0;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    transfer->result->bodyBytes += static_cast<qint64>(n);
    if (transfer->keepBody) {
        transfer->result->body.append(data, static_cast<qsizetype>(n));
    }
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r\n") + 1);
        transfer->result->headers[name] = value;
    } else if (line.rfind("HTTP/", 0) == 0) {
        transfer->result->headers.clear();  // a new response head (after a 100 Continue)
    }
    return n;
}

// Feeds the upload from one reused buffer, the way a measuring client does.
size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    static const std::vector<char> kPayload(1024 * 1024, 'x');
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n =
        std::min<size_t>({size * count, kPayload.size(), static_cast<size_t>(transfer->toSend)});
    std::copy_n(kPayload.data(), n, buffer);
    transfer->toSend -= static_cast<qint64>(n);
    return n;
}

}  // namespace

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

CurlSession::CurlSession() : _curl(curl_easy_init()) {}
CurlSession::~CurlSession() {
    curl_easy_cleanup(_curl);
}

HttpResult CurlSession::request(const std::string& url, const RequestOptions& options) {
    HttpResult result;
    Transfer transfer{&result, options.keepBody, options.streamedBodyBytes};
    curl_easy_reset(_curl);
    curl_easy_setopt(_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(_curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(_curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(_curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(_curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(_curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    if (!options.sourceAddress.empty()) {
        curl_easy_setopt(_curl, CURLOPT_INTERFACE, options.sourceAddress.c_str());
    }
    curl_slist* headers = nullptr;
    for (const auto& h : options.headers) {
        headers = curl_slist_append(headers, h.c_str());
    }
    if (options.streamedBodyBytes >= 0) {
        curl_easy_setopt(_curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(_curl, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(_curl, CURLOPT_READDATA, &transfer);
        headers = curl_slist_append(headers, "Expect:");
        if (options.chunked) {
            headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
        } else {
            curl_easy_setopt(_curl, CURLOPT_INFILESIZE_LARGE,
                             static_cast<curl_off_t>(options.streamedBodyBytes));
        }
    } else if (!options.body.isNull()) {
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, options.body.constData());
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(options.body.size()));
    }
    curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(_curl);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        result.error = curl_easy_strerror(code);
    }
    curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_getinfo(_curl, CURLINFO_NUM_CONNECTS, &result.connectsMade);
    return result;
}

HttpResult httpRequest(const std::string& url, const RequestOptions& options) {
    CurlSession session;
    return session.request(url, options);
}

RawConnection::RawConnection(quint16 port, const char* sourceAddress)
    : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (sourceAddress != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, sourceAddress, &local.sin_addr);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        throw std::runtime_error("RawConnection: connect failed");
    }
}

RawConnection::~RawConnection() {
    close();
}

void RawConnection::close() {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

bool RawConnection::send(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(_fd, bytes.constData() + sent,
                                 static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += n;
    }
    return true;
}

void RawConnection::finishSending() {
    ::shutdown(_fd, SHUT_WR);
}

QByteArray RawConnection::receiveSome(qsizetype max, std::chrono::milliseconds timeout) {
    pollfd p{_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
        return {};
    }
    QByteArray buffer(max, Qt::Uninitialized);
    const ssize_t n = ::recv(_fd, buffer.data(), static_cast<size_t>(max), 0);
    if (n <= 0) {
        return {};
    }
    buffer.truncate(n);
    return buffer;
}

QByteArray RawConnection::receiveAll(std::chrono::milliseconds timeout) {
    QByteArray all;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[64 * 1024];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;  // closed by the peer
        }
        all.append(buffer, n);
    }
    return all;
}

bool RawConnection::waitClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return true;
            }
        }
    }
    return false;
}

qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

}  // namespace tarvik::testing
