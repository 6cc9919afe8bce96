#pragma once

// A loopback TCP relay in front of a plain-HTTP server that keeps the head of every request
// passing through it, so a test can check what a client really puts on the wire.

#include "support/recorded_request.h"

#include <QObject>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace tarvik::testing {

class RecordingProxy : public QObject {
    Q_OBJECT
public:
    // Relays to 127.0.0.1:`upstreamPort`; listens on a free loopback port at once.
    explicit RecordingProxy(quint16 upstreamPort);
    ~RecordingProxy() override;

    quint16 port() const { return _listener.serverPort(); }
    QString baseUrl() const;
    const QList<RecordedRequest>& requests() const { return _requests; }

private:
    class Relay;
    void _accept();

    const quint16 _upstreamPort;
    QTcpServer _listener;
    QList<RecordedRequest> _requests;
    std::vector<std::unique_ptr<Relay>> _relays;
};

}  // namespace tarvik::testing
