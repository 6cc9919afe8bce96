#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QThread>

#include <memory>

namespace tarvik {

class MetricsServer;

// Serves GET (and HEAD) /metrics for Prometheus on a thread of its own, so that a scrape never
// waits for the measuring and the measuring never waits for a scrape: the command publishes the
// text after each change and the thread answers with the latest. Other paths answer 404, other
// methods 405; requests are parsed and cut off as the test server's are. A few connections per
// address and 16 in all are held, idle ones for 5 s; when full, the connection idle the longest
// makes room, so sockets left open cannot shut a scraper out.
class MetricsEndpoint {
public:
    // Where to listen: "9464" (on 127.0.0.1), "0.0.0.0:9464", "[::1]:9464"; "[::]:9464" takes
    // IPv4 and IPv6 clients. Throws a UsageError for anything else.
    struct Address {
        QHostAddress host;
        quint16 port = 0;
    };
    static Address parseAddress(const QString& value);

    MetricsEndpoint();
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    // Listens; throws a StateError naming the address when it cannot. Answers the port.
    quint16 start(const Address& address);
    // The text that the next scrapes get; any thread.
    void publish(const QByteArray& text);

private:
    QByteArray _current() const;

    mutable QMutex _mutex;
    QByteArray _text;
    QThread _thread;
    MetricsServer* _server = nullptr;  // lives on _thread
};

}  // namespace tarvik
