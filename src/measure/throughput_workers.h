#pragma once

#include "net/http_client.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>

namespace tarvik {

class ThroughputPhase;

// The loop every runner's throughput workers run: one request after another while the phase goes
// on, each tracked so that the phase's end cuts it, its bytes counted as they move, a failed one
// kept for the phase's verdict and followed by a pause. What is asked for and what an answer
// must hold stay with the runner.
struct WorkerPlan {
    HttpClient::Options http;
    // Whether to start or go on with a request: the phase's own rule, and the runner's.
    std::function<bool()> keepGoing;
    // A failure in the runner's own words ("download returned HTTP 500").
    std::function<std::exception_ptr(const QString& message)> failure;
    std::chrono::milliseconds pause{50};         // after a failed request
    std::chrono::milliseconds longestPause{50};  // doubled after each failure in a row, up to this
    // Whether a request that fails once the phase is no longer going on still counts as the
    // phase's last failure (a cut at the deadline is the phase ending).
    bool failuresAfterTheEnd = true;
};

struct DownloadPlan {
    WorkerPlan worker;
    std::function<HttpRequestSpec()> request;  // the URL, its headers and time-outs
    // Sees each answer's head (a runner may note what the service says there).
    std::function<void(const HttpExchange&)> onHead;
    // Throws (through `failure`) when a 200 answer that ended with `received` body bytes was no
    // whole download; none: every such answer is one.
    std::function<void(qint64 received)> checkWhole;
};

struct UploadPlan {
    WorkerPlan worker;
    QString url;
    const QByteArray* payload = nullptr;  // the phase's upload bytes; must outlive the phase
    std::chrono::milliseconds stallTimeout{8000};
    std::function<void(const HttpExchange&)> onHead;
    // A 200 answer to a body of `sent` bytes.
    std::function<void(const HttpExchange&, qint64 sent)> onAnswered;
};

// One download worker of `phase`: GET requests whose 200 bodies count as moved.
QCoro::Task<> runDownloadWorker(ThroughputPhase& phase, DownloadPlan plan);
// One upload worker of `phase`: POST requests of bodies made from the payload while the phase
// goes on; a request still unanswered a stall time-out past the deadline is cut.
QCoro::Task<> runUploadWorker(ThroughputPhase& phase, UploadPlan plan);

}  // namespace tarvik
