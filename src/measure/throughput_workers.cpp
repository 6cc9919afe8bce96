#include "measure/throughput_workers.h"

#include "measure/metered_upload_request.h"
#include "measure/throughput_phase.h"
#include "net/http_await.h"

#include <QCoroTimer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

namespace tarvik {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// After a failure, the pause before the next request, doubled up to the plan's longest.
class RetryPause {
public:
    explicit RetryPause(const WorkerPlan& plan)
        : _first(plan.pause), _longest(std::max(plan.pause, plan.longestPause)), _next(_first) {}
    void reset() { _next = _first; }
    milliseconds take() {
        const milliseconds now = _next;
        _next = std::min(_next * 2, _longest);
        return now;
    }

private:
    const milliseconds _first;
    const milliseconds _longest;
    milliseconds _next;
};

}  // namespace

QCoro::Task<> runDownloadWorker(ThroughputPhase& phase, DownloadPlan plan) {
    HttpClient client(plan.worker.http);
    const std::function<bool()>& keepGoing = plan.worker.keepGoing;
    RetryPause pause(plan.worker);
    while (keepGoing()) {
        bool failed = false;
        qint64 received = 0;
        try {
            HttpRequestSpec spec = plan.request();
            spec.onBodyPiece = [&](const HttpExchange& exchange, qsizetype n) {
                if (exchange.status() != 200) {
                    return true;  // an error answer is read and dropped, never counted
                }
                phase.addBytes(n);  // a body cut short still moved these bytes
                received += n;
                return keepGoing();
            };
            const std::unique_ptr<HttpExchange> download = client.start(std::move(spec));
            phase.track(download.get());
            const auto forget = qScopeGuard([&] { phase.untrack(download.get()); });
            co_await waitForHead(*download);
            if (plan.onHead) {
                plan.onHead(*download);
            }
            co_await waitForCompletion(*download);
            if (download->status() != 200) {
                std::rethrow_exception(plan.worker.failure(
                    QStringLiteral("download returned HTTP %1").arg(download->status())));
            }
            if (plan.checkWhole && keepGoing()) {
                plan.checkWhole(received);
            }
            ++phase.completedRequests;
            pause.reset();
        } catch (...) {
            if (plan.worker.failuresAfterTheEnd || keepGoing()) {
                phase.lastError = std::current_exception();
                failed = true;
            }
        }
        if (failed && keepGoing()) {
            co_await QCoro::sleepFor(pause.take());
        }
    }
    client.close();
}

QCoro::Task<> runUploadWorker(ThroughputPhase& phase, UploadPlan plan) {
    HttpClient client(plan.worker.http);
    const std::function<bool()>& keepGoing = plan.worker.keepGoing;
    RetryPause pause(plan.worker);
    while (keepGoing()) {
        auto abortSignal = std::make_shared<AbortSignal>();
        phase.track(abortSignal);
        QTimer abortTimer;
        abortTimer.setSingleShot(true);
        QObject::connect(&abortTimer, &QTimer::timeout, &abortTimer,
                         [abortSignal] { abortSignal->complete(); });
        abortTimer.start(std::chrono::duration_cast<milliseconds>(phase.deadline() - Clock::now()) +
                         plan.stallTimeout);
        bool failed = false;
        qint64 sentBytes = 0;
        try {
            const MeteredUploadRequest request(
                "POST", plan.url, phase.uploadBody(*plan.payload, &sentBytes), abortSignal);
            const std::unique_ptr<HttpExchange> upload = request.send(client, plan.stallTimeout);
            co_await waitForHead(*upload);
            if (plan.onHead) {
                plan.onHead(*upload);
            }
            if (upload->status() != 200) {
                phase.sawNon200 = true;
            }
            co_await waitForCompletion(*upload);
            if (upload->status() != 200) {
                std::rethrow_exception(plan.worker.failure(
                    QStringLiteral("upload returned HTTP %1").arg(upload->status())));
            }
            if (plan.onAnswered) {
                plan.onAnswered(*upload, sentBytes);
            }
            ++phase.completedRequests;
            pause.reset();
        } catch (...) {
            if (plan.worker.failuresAfterTheEnd || keepGoing()) {
                phase.lastError = std::current_exception();
                failed = true;
            }
        }
        abortTimer.stop();
        phase.untrack(abortSignal);
        if (failed && keepGoing()) {
            co_await QCoro::sleepFor(pause.take());
        }
    }
    client.close();
}

}  // namespace tarvik
