#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace tarvik {

class HttpClient;
class HttpExchange;

// What to send. A body is either fixed (`body`) or produced lazily by `bodySource`, which is
// asked for the next slice only when the connection can take more; it answers none at the end.
// A produced body without `bodyLength` goes out with chunked transfer encoding.
struct HttpRequestSpec {
    QByteArray method = "GET";
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::function<std::optional<QByteArrayView>()> bodySource;
    std::optional<qint64> bodyLength;

    // Time-outs (zero: none): for the response head, for a gap between body pieces, and for the
    // whole exchange.
    std::chrono::milliseconds headTimeout{0};
    std::chrono::milliseconds bodyGapTimeout{0};
    std::chrono::milliseconds totalTimeout{0};

    // When set, the connection's socket keeps at most about this many bytes queued unsent
    // (TCP_NOTSENT_LOWAT), so that what the body source hands over follows what the link carries.
    // Asked when the connection opens and again after every slice of a produced body.
    std::function<int()> unsentLimitBytes;

    // For timing by the kernel's clock rather than this thread's: `onSocket` is told the
    // connection's socket when the exchange learns it (before connecting, for a new one), and
    // `beforeResponseRead` each time that socket has something to read while the response head is
    // still awaited, before libcurl reads it, so a caller can look at what is waiting as it came.
    std::function<void(int socket)> onSocket;
    std::function<void(int socket)> beforeResponseRead;

    // Keep the response body for body(); otherwise only its size is seen.
    bool keepBody = false;
    // When set, a response body that grows past this many bytes fails the exchange at once, so
    // a peer that sends without end costs no memory.
    std::optional<qint64> maxBodyBytes;
    // Told the size of every body piece as it arrives; answering false abandons the rest of the
    // body (the exchange then finishes, marked abandoned).
    std::function<bool(const HttpExchange&, qsizetype)> onBodyPiece;
};

// One request and its response. Lives on its client's thread; destroying it aborts it.
// Notifications are queued, so listeners never run inside the transfer machinery.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    enum class State { sending, receiving, finished, failed };
    // The most a response head may take, its lines counted as sent; a larger one fails the
    // exchange, so a peer cannot grow it without end.
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;

    ~HttpExchange() override;

    State state() const { return _state; }
    bool isComplete() const { return _state == State::finished || _state == State::failed; }
    int status() const { return _status; }
    // A response header by lower-case name; empty when absent. A field sent on several lines
    // reads as one, its values joined by ", " in order.
    QByteArray header(const QByteArray& lowerCaseName) const;
    const QByteArray& body() const { return _body; }
    bool abandoned() const { return _abandoned; }
    std::exception_ptr error() const { return _error; }
    // When the exchange completed, on the monotonic clock: taken inside the transfer, before
    // any listener runs. It still carries the delay of this thread's wake-up to read the answer;
    // RoundTripTimer times by the kernel's receive timestamp instead.
    std::chrono::steady_clock::time_point completedAt() const { return _completedAt; }
    // Whether the exchange went out on a connection an earlier one had opened (known once it
    // has finished).
    bool reusedConnection() const { return _reusedConnection; }

    // Fails the exchange at once, wherever it is: sending, awaiting or reading the response.
    void abort();

signals:
    // The head has arrived (state Receiving) or the exchange completed.
    void progressed();

private:
    friend class HttpClient;
    HttpExchange(HttpClient& client, HttpRequestSpec spec);

    void _start();
    void _complete(State state, std::exception_ptr error);
    void _fail(std::exception_ptr error);
    void _noteActivity();
    void _onTimer();
    void _notify();
    void _addHeader(const QByteArray& name, const QByteArray& value);
    // Brings the socket's unsent limit up to date with the request's, when it asks for one.
    void _followUnsentLimit();
    // Notes the connection's socket and tells the request's watcher (onSocket) of a new one.
    void _learnSocket(int fd);

    friend struct CurlGlue;

    QPointer<HttpClient> _client;
    HttpRequestSpec _spec;
    void* _easy = nullptr;
    void* _headerList = nullptr;
    char _errorText[256] = {};

    State _state = State::sending;
    int _status = 0;
    QHash<QByteArray, QByteArray> _headers;
    qint64 _headBytes = 0;
    QByteArray _body;
    qint64 _bodyBytes = 0;
    bool _abandoned = false;
    bool _aborted = false;
    bool _reusedConnection = false;
    std::exception_ptr _error;
    std::chrono::steady_clock::time_point _completedAt;

    QByteArrayView _pendingSlice;  // what curl has not taken yet of the last produced slice
    int _socket = -1;              // the connection's socket, once libcurl has named it
    int _unsentLimitSet = -1;      // the unsent limit that socket has now; -1 before any
    QElapsedTimer _sinceStart;
    QElapsedTimer _sinceActivity;
    QTimer _timer;
    bool _notifyQueued = false;
};

// An HTTP/1.1 client on libcurl's multi interface, driven by the Qt event loop of the thread it
// lives on. Each client keeps its own connections and reuses them between its requests; several
// clients can run at once on one thread. HTTPS certificates are verified.
class HttpClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString caFile;  // trust these certificates instead of the system's
        std::chrono::milliseconds connectTimeout = std::chrono::seconds(10);
    };

    explicit HttpClient(QObject* parent = nullptr);
    explicit HttpClient(Options options, QObject* parent = nullptr);
    ~HttpClient() override;

    std::unique_ptr<HttpExchange> start(HttpRequestSpec spec);
    // Aborts every exchange and closes every connection; the client can be used again after.
    void close();

private:
    friend class HttpExchange;
    struct SocketWatch;

    void _ensureMulti();
    void _add(HttpExchange& exchange);
    void _remove(HttpExchange& exchange);
    // Lets the exchanges awaiting a response on `socket` look at what came before libcurl reads.
    void _beforeRead(int socket);
    void _socketAction(int socket, int events);
    void _collectFinished();
    void _watchSocket(void* easy, int socket, int what);

    friend struct CurlGlue;

    const Options _options;
    void* _multi = nullptr;
    QTimer _curlTimer;
    std::unordered_map<int, std::unique_ptr<SocketWatch>> _sockets;
    std::unordered_map<void*, HttpExchange*> _byEasy;
    int _callbackDepth = 0;
};

}  // namespace tarvik
