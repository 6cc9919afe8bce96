#include "net/http_client.h"

#include "net/errors.h"

#include <QSocketNotifier>

#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace tarvik {

namespace {

using Clock = std::chrono::steady_clock;

// Sizes that let libcurl move large blocks per system call; its defaults halve throughput.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kUploadBufferBytes = 1024 * 1024;

QString hostOf(const QString& url) {
    const qsizetype start = url.indexOf(QLatin1String("://"));
    QString rest = start < 0 ? url : url.mid(start + 3);
    rest = rest.left(rest.indexOf(u'/') < 0 ? rest.size() : rest.indexOf(u'/'));
    const qsizetype colon = rest.lastIndexOf(u':');
    return colon < 0 || rest.endsWith(u']') ? rest : rest.left(colon);
}

// The failure of a finished transfer in the operating system's words, never a libcurl code.
std::exception_ptr errorFor(CURLcode code, CURL* easy, const char* errorText, const QString& url) {
    long osErrno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    const QString detail = QString::fromUtf8(errorText);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return std::make_exception_ptr(SocketError::fromGaiCode(
                QStringLiteral("Failed host lookup: '%1'").arg(hostOf(url)), EAI_NONAME));
        case CURLE_COULDNT_CONNECT:
            if (osErrno != 0) {
                return std::make_exception_ptr(SocketError::fromErrno(
                    QStringLiteral("Connection failed"), static_cast<int>(osErrno)));
            }
            return std::make_exception_ptr(
                SocketError(ErrorKind::other, QStringLiteral("Connection failed")));
        case CURLE_OPERATION_TIMEDOUT:
            return std::make_exception_ptr(
                SocketError::fromErrno(QStringLiteral("Connection failed"), ETIMEDOUT));
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return std::make_exception_ptr(
                SocketError::fromErrno(code == CURLE_SEND_ERROR ? QStringLiteral("Write failed")
                                                                : QStringLiteral("Read failed"),
                                       osErrno != 0 ? static_cast<int>(osErrno) : ECONNRESET));
        case CURLE_GOT_NOTHING:
            return std::make_exception_ptr(HttpClientError(
                ErrorKind::reset,
                QStringLiteral("Connection closed before full header was received")));
        case CURLE_PARTIAL_FILE:
            return std::make_exception_ptr(HttpClientError(
                ErrorKind::reset, QStringLiteral("Connection closed while receiving data")));
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return std::make_exception_ptr(TlsError(QStringLiteral("Handshake error: ") + detail));
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return std::make_exception_ptr(HttpProtocolError(
                detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail));
        default:
            return std::make_exception_ptr(HttpClientError(
                ErrorKind::other,
                detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail));
    }
}

}  // namespace

// libcurl's C callbacks, forwarded to the objects they belong to.
struct CurlGlue {
    static size_t headerLine(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<HttpExchange*>(user);
        const size_t n = size * count;
        if (self->_aborted) {
            return 0;
        }
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
        if (line.startsWith("HTTP/")) {
            self->_headers.clear();  // a new head: interim answers (100 Continue) are dropped
            self->_headBytes = 0;
        }
        self->_headBytes += static_cast<qint64>(n);
        if (self->_headBytes > HttpExchange::kMaxHeadBytes) {
            self->_aborted = true;
            self->_fail(
                std::make_exception_ptr(ResponseHeadTooLargeError(HttpExchange::kMaxHeadBytes)));
            return 0;
        }
        if (line.isEmpty()) {
            long status = 0;
            curl_easy_getinfo(self->_easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200 && self->_state == HttpExchange::State::sending) {
                self->_status = static_cast<int>(status);
                self->_state = HttpExchange::State::receiving;
                self->_noteActivity();
                self->_onTimer();
                self->_notify();
            }
        } else if (const qsizetype colon = line.indexOf(':');
                   colon > 0 && !line.startsWith("HTTP/")) {
            self->_addHeader(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        return n;
    }

    static size_t body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<HttpExchange*>(user);
        const size_t n = size * count;
        if (self->_aborted) {
            return 0;
        }
        self->_noteActivity();
        self->_bodyBytes += static_cast<qint64>(n);
        if (self->_spec.maxBodyBytes && self->_bodyBytes > *self->_spec.maxBodyBytes) {
            self->_aborted = true;
            self->_fail(std::make_exception_ptr(ResponseTooLargeError(*self->_spec.maxBodyBytes)));
            return 0;
        }
        if (self->_spec.keepBody) {
            self->_body.append(data, static_cast<qsizetype>(n));
        }
        if (self->_spec.onBodyPiece && !self->_spec.onBodyPiece(*self, static_cast<qsizetype>(n))) {
            self->_abandoned = true;
            return 0;
        }
        return n;
    }

    static size_t read(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<HttpExchange*>(user);
        if (self->_aborted) {
            return CURL_READFUNC_ABORT;
        }
        if (self->_pendingSlice.isEmpty()) {
            const std::optional<QByteArrayView> next = self->_spec.bodySource();
            if (!next) {
                return 0;  // end of body
            }
            self->_pendingSlice = *next;
            self->_followUnsentLimit();
        }
        const size_t n = std::min(size * count, static_cast<size_t>(self->_pendingSlice.size()));
        std::memcpy(buffer, self->_pendingSlice.data(), n);
        self->_pendingSlice = self->_pendingSlice.sliced(static_cast<qsizetype>(n));
        return n;
    }

    static int socketOptions(void* user, curl_socket_t fd, curlsocktype) {
        auto* self = static_cast<HttpExchange*>(user);
        self->_learnSocket(fd);
        self->_followUnsentLimit();
        return CURL_SOCKOPT_OK;
    }

    static int socket(CURL* easy, curl_socket_t fd, int what, void* user, void*) {
        static_cast<HttpClient*>(user)->_watchSocket(easy, fd, what);
        return 0;
    }

    static int timer(CURLM*, long timeoutMs, void* user) {
        auto* client = static_cast<HttpClient*>(user);
        if (timeoutMs < 0) {
            client->_curlTimer.stop();
        } else {
            client->_curlTimer.start(static_cast<int>(timeoutMs));
        }
        return 0;
    }
};

// --- HttpExchange ---------------------------------------------------------------------------

HttpExchange::HttpExchange(HttpClient& client, HttpRequestSpec spec)
    : _client(&client), _spec(std::move(spec)) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &HttpExchange::_onTimer);
}

HttpExchange::~HttpExchange() {
    if (_easy != nullptr) {
        if (_client) {
            _client->_remove(*this);
        }
        curl_easy_cleanup(static_cast<CURL*>(_easy));
    }
    curl_slist_free_all(static_cast<curl_slist*>(_headerList));
}

QByteArray HttpExchange::header(const QByteArray& lowerCaseName) const {
    return _headers.value(lowerCaseName);
}

void HttpExchange::_addHeader(const QByteArray& name, const QByteArray& value) {
    // A field sent on several lines is one list, in the order the lines came.
    const auto existing = _headers.find(name);
    if (existing == _headers.end()) {
        _headers.insert(name, value);
    } else {
        existing->append(", ").append(value);
    }
}

void HttpExchange::_start() {
    CURL* easy = curl_easy_init();
    _easy = easy;
    const QByteArray url = _spec.url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, _errorText);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(_client->_options.connectTimeout.count()));
    if (!_client->_options.caFile.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, _client->_options.caFile.toLocal8Bit().constData());
    }
    if (_spec.unsentLimitBytes || _spec.onSocket) {
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &CurlGlue::socketOptions);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlGlue::headerLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlGlue::body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    curl_slist* headers = nullptr;
    const bool hasBody = _spec.bodySource || !_spec.body.isNull();
    if (_spec.bodySource) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlGlue::read);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        if (_spec.bodyLength) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(*_spec.bodyLength));
        } else {
            headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
        }
    } else if (!_spec.body.isNull()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(_spec.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, _spec.body.constData());
    }
    if (hasBody) {
        headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
        // libcurl labels a POST body as a web form unless told otherwise; ours are raw bytes
        // (or carry their own type), and a proxy that parses forms may hold or refuse them.
        const bool typed =
            std::any_of(_spec.headers.cbegin(), _spec.headers.cend(),
                        [](const auto& h) { return h.first.toLower() == "content-type"; });
        if (!typed) {
            headers = curl_slist_append(headers, "Content-Type:");
        }
    }
    if (_spec.method == "GET" && !hasBody) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (_spec.method != "POST") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, _spec.method.constData());
    }
    for (const auto& [name, value] : _spec.headers) {
        headers = curl_slist_append(headers, (name + ": " + value).constData());
    }
    _headerList = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    _sinceStart.start();
    _sinceActivity.start();
    _onTimer();
}

void HttpExchange::_learnSocket(int fd) {
    if (fd == _socket) {
        return;
    }
    _socket = fd;
    if (_spec.onSocket) {
        _spec.onSocket(fd);
    }
}

void HttpExchange::_followUnsentLimit() {
    if (!_spec.unsentLimitBytes) {
        return;
    }
    const int limit = _spec.unsentLimitBytes();
    if (limit == _unsentLimitSet || _socket < 0) {
        return;
    }
    _unsentLimitSet = limit;
    ::setsockopt(_socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, sizeof limit);
}

void HttpExchange::abort() {
    if (isComplete()) {
        return;
    }
    _aborted = true;
    _fail(std::make_exception_ptr(
        HttpClientError(ErrorKind::other, QStringLiteral("Request aborted"))));
}

void HttpExchange::_fail(std::exception_ptr error) {
    _complete(State::failed, std::move(error));
}

void HttpExchange::_complete(State state, std::exception_ptr error) {
    if (isComplete()) {
        return;
    }
    _completedAt = Clock::now();
    _state = state;
    _error = std::move(error);
    _timer.stop();
    if (_easy != nullptr && _client) {
        if (_client->_callbackDepth > 0) {
            // libcurl is on the stack: let go of the handle once it has returned.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (_client) {
                        _client->_remove(*this);
                    }
                },
                Qt::QueuedConnection);
        } else {
            _client->_remove(*this);
        }
    }
    _notify();
}

void HttpExchange::_noteActivity() {
    _sinceActivity.restart();
}

// One timer serves all three time-outs: it fires at the nearest deadline and re-arms itself.
void HttpExchange::_onTimer() {
    if (isComplete()) {
        return;
    }
    using std::chrono::milliseconds;
    std::optional<milliseconds> next;
    const auto check = [&](milliseconds limit, qint64 elapsedMs, const QString& what) {
        if (limit.count() <= 0) {
            return false;
        }
        if (elapsedMs >= limit.count()) {
            _aborted = true;
            _fail(std::make_exception_ptr(AsyncTimeoutError(what, limit)));
            return true;
        }
        const milliseconds left(limit.count() - elapsedMs);
        next = next ? std::min(*next, left) : left;
        return false;
    };
    if (check(_spec.totalTimeout, _sinceStart.elapsed(),
              QStringLiteral("the request did not finish"))) {
        return;
    }
    if (_state == State::sending &&
        check(_spec.headTimeout, _sinceStart.elapsed(), QStringLiteral("no response"))) {
        return;
    }
    if (_state == State::receiving && check(_spec.bodyGapTimeout, _sinceActivity.elapsed(),
                                            QStringLiteral("the response stopped arriving"))) {
        return;
    }
    if (next) {
        _timer.start(*next);
    }
}

void HttpExchange::_notify() {
    if (_notifyQueued) {
        return;
    }
    _notifyQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _notifyQueued = false;
            emit progressed();
        },
        Qt::QueuedConnection);
}

// --- HttpClient -----------------------------------------------------------------------------

struct HttpClient::SocketWatch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;

    ~SocketWatch() {
        // Possibly inside one of these notifiers' own signal: let Qt delete them afterwards.
        for (QSocketNotifier* n : {read, write}) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
};

HttpClient::HttpClient(QObject* parent) : HttpClient(Options{}, parent) {}

HttpClient::HttpClient(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)) {
    static const bool initialised = [] {
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    Q_UNUSED(initialised);
    _curlTimer.setSingleShot(true);
    connect(&_curlTimer, &QTimer::timeout, this, [this] { _socketAction(CURL_SOCKET_TIMEOUT, 0); });
}

HttpClient::~HttpClient() {
    close();
}

void HttpClient::_ensureMulti() {
    if (_multi != nullptr) {
        return;
    }
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &CurlGlue::socket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &CurlGlue::timer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    _multi = multi;
}

std::unique_ptr<HttpExchange> HttpClient::start(HttpRequestSpec spec) {
    std::unique_ptr<HttpExchange> exchange(new HttpExchange(*this, std::move(spec)));
    exchange->_start();
    _add(*exchange);
    return exchange;
}

void HttpClient::_add(HttpExchange& exchange) {
    _ensureMulti();
    _byEasy.emplace(exchange._easy, &exchange);
    curl_multi_add_handle(static_cast<CURLM*>(_multi), static_cast<CURL*>(exchange._easy));
    if (_callbackDepth == 0) {
        // Start at once rather than on the next turn of the event loop: a ping measures this.
        _socketAction(CURL_SOCKET_TIMEOUT, 0);
    }
}

void HttpClient::_remove(HttpExchange& exchange) {
    if (_byEasy.erase(exchange._easy) != 0 && _multi != nullptr) {
        curl_multi_remove_handle(static_cast<CURLM*>(_multi), static_cast<CURL*>(exchange._easy));
    }
}

void HttpClient::close() {
    const auto exchanges = _byEasy;
    for (const auto& [easy, exchange] : exchanges) {
        exchange->_aborted = true;
        exchange->_fail(std::make_exception_ptr(
            HttpClientError(ErrorKind::other, QStringLiteral("Client closed"))));
        _remove(*exchange);
    }
    _curlTimer.stop();
    _sockets.clear();
    if (_multi != nullptr) {
        curl_multi_cleanup(static_cast<CURLM*>(_multi));
        _multi = nullptr;
    }
}

void HttpClient::_watchSocket(void* easy, int fd, int what) {
    if (what == CURL_POLL_REMOVE) {
        _sockets.erase(fd);
        return;
    }
    // The exchange learns its socket here too: a kept-alive connection opens no new socket.
    if (const auto it = _byEasy.find(easy); it != _byEasy.end()) {
        it->second->_learnSocket(fd);
    }
    auto& watch = _sockets[fd];
    if (!watch) {
        watch = std::make_unique<SocketWatch>();
        watch->read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        watch->write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(watch->read, &QSocketNotifier::activated, this, [this, fd] {
            _beforeRead(fd);
            _socketAction(fd, CURL_CSELECT_IN);
        });
        connect(watch->write, &QSocketNotifier::activated, this,
                [this, fd] { _socketAction(fd, CURL_CSELECT_OUT); });
    }
    watch->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    watch->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void HttpClient::_beforeRead(int fd) {
    for (const auto& [easy, exchange] : _byEasy) {
        if (exchange->_socket == fd && exchange->_state == HttpExchange::State::sending &&
            exchange->_spec.beforeResponseRead) {
            exchange->_spec.beforeResponseRead(fd);
        }
    }
}

void HttpClient::_socketAction(int fd, int events) {
    if (_multi == nullptr) {
        return;
    }
    int running = 0;
    ++_callbackDepth;
    curl_multi_socket_action(static_cast<CURLM*>(_multi), fd, events, &running);
    --_callbackDepth;
    _collectFinished();
}

void HttpClient::_collectFinished() {
    int left = 0;
    while (_multi != nullptr) {
        CURLMsg* message = curl_multi_info_read(static_cast<CURLM*>(_multi), &left);
        if (message == nullptr) {
            break;
        }
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        const auto it = _byEasy.find(message->easy_handle);
        if (it == _byEasy.end()) {
            continue;
        }
        HttpExchange& exchange = *it->second;
        const CURLcode code = message->data.result;
        long connects = 0;
        curl_easy_getinfo(message->easy_handle, CURLINFO_NUM_CONNECTS, &connects);
        exchange._reusedConnection = connects == 0;
        if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && exchange._abandoned)) {
            if (exchange._state == HttpExchange::State::sending) {
                long status = 0;
                curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
                exchange._status = static_cast<int>(status);
            }
            exchange._complete(HttpExchange::State::finished, nullptr);
        } else if (code == CURLE_OUT_OF_MEMORY && exchange._state == HttpExchange::State::sending) {
            // libcurl refuses a single header line past its own cap (100 KiB) before the line
            // reaches us, and says only "Out of memory": the head was too large.
            exchange._fail(
                std::make_exception_ptr(ResponseHeadTooLargeError(HttpExchange::kMaxHeadBytes)));
        } else {
            exchange._fail(
                errorFor(code, message->easy_handle, exchange._errorText, exchange._spec.url));
        }
    }
}

}  // namespace tarvik
