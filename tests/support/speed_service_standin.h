#pragma once

// A local HTTPS stand-in for the public speed-test service, so that tests and benchmarks never
// reach it: the download, upload, latency-probe and trace requests over TLS with a certificate
// made at test time, answers shaped like the real service's (a `server-timing` cfL4 metric from
// the socket's own TCP statistics, `cf-meta-upload-bytes`), and scripted misbehaviours.
// Runs on the thread it is created on; keeps up with loopback rates.

#include "support/recorded_request.h"
#include "support/test_certificate.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace tarvik::testing {

// How the stand-in answers; the default is a healthy service. A latency probe is a
// download of fewer than 1,000 bytes; anything larger is a download.
struct SpeedServiceBehaviour {
    enum class Probe {
        answer,          // 200 with the bytes asked for
        failStatus,      // `probeStatus` for every probe
        hangAfterFirst,  // the first probe is answered, later ones never are (counted from
                         // when this behaviour was set)
    };
    enum class Download {
        stream,      // 200, content-length n, n bytes
        failStatus,  // `downloadStatus` with a short body
        emptyBody,   // 200 with content-length 0, whatever was asked
        stallAfter,  // 200, content-length n, then silence after `cutAfterBytes`
        breakAfter,  // 200, content-length n, then the connection is reset after
                     // `cutAfterBytes`, once the client has them
    };
    enum class Upload {
        drain,        // read the whole body, answer 200 with cf-meta-upload-bytes
        failStatus,   // read the whole body, answer `uploadStatus`
        neverAnswer,  // read the body for ever and never answer
        noByteCount,  // as drain, without cf-meta-upload-bytes
    };

    Probe probe = Probe::answer;
    int probeStatus = 500;
    std::chrono::milliseconds probeDelay{0};  // before each probe is answered
    Download download = Download::stream;
    int downloadStatus = 500;
    qint64 cutAfterBytes = 256 * 1024;
    // With breakAfter: how long the connection stays silent between the cut bytes and the reset.
    std::chrono::milliseconds breakDelay{0};
    Upload upload = Upload::drain;
    int uploadStatus = 403;
    // The byte count reported in cf-meta-upload-bytes is the received count times this.
    double uploadByteCountFactor = 1.0;
    bool serverTiming = true;  // send `server-timing: cfL4;desc="?proto=TCP&rtt=…"`
    // Send the timing as the real service may: cfL4 on one line, a second metric on another.
    bool serverTimingOnTwoLines = false;
    int traceStatus = 200;
    bool traceNeverAnswers = false;  // hold the trace request open without an answer
    QByteArray traceBody =
        "fl=1f1\nh=standin\nip=203.0.113.7\nts=1.0\nvisit_scheme=https\n"
        "colo=AMS\nhttp=http/1.1\ntls=TLSv1.3\n";
};

class SpeedServiceStandIn : public QObject {
    Q_OBJECT
public:
    // Defined outside the class only so that it can be a defaulted constructor argument.
    using Behaviour = SpeedServiceBehaviour;

    struct Options {
        QString certFile;
        QString keyFile;
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 0;  // 0: any free port
        // TCP congestion control of the accepted sockets (TCP_CONGESTION), e.g. "cubic"; empty
        // keeps the system's default.
        QByteArray congestion;
    };

    explicit SpeedServiceStandIn(Options options, Behaviour behaviour = {},
                                 QObject* parent = nullptr);
    ~SpeedServiceStandIn() override;

    // Listens; throws std::runtime_error when it cannot.
    void start();
    quint16 port() const;
    // "https://127.0.0.1:PORT" (the listening address and port).
    QString origin() const;

    // Applies to requests that arrive from now on.
    void setBehaviour(const Behaviour& behaviour);

    // What clients did so far.
    int openConnections() const;
    int probeRequests() const;
    int downloadRequests() const;
    int uploadRequests() const;
    int traceRequests() const;
    qint64 downloadBytesSent() const;    // body bytes handed to TLS for downloads
    qint64 uploadBytesReceived() const;  // body bytes of uploads, decoded
    // The head of every request, in arrival order.
    QList<RecordedRequest> requestHeads() const;

signals:
    void connectionCountChanged(int open);

private:
    class Connection;
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace tarvik::testing
