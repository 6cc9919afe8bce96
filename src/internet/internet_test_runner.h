#pragma once

#include "internet/cloudflare_endpoints.h"
#include "internet/internet_test_progress.h"
#include "measure/runner_lifecycle.h"
#include "measure/throughput_workers.h"
#include "net/http_client.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

namespace tarvik {

class InternetTestConsent;
class LatencySampler;

// Runs one internet speed test against the speed-test service: a warm-up probe, idle latency
// samples (ping and jitter), then download and upload phases of parallel streams, while a
// latency sampler keeps probing underneath to measure the latency the load adds. Reports every
// step through progress(); the last event of a run is `done` or `error` unless it was
// cancelled, and finished() always follows. Making one takes the user's consent. Knows nothing
// of threads: it runs on the thread it lives on. Keep it alive until finished().
class InternetSpeedTestRunner : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString baseUrl = CloudflareEndpoints::defaultOrigin();
        int streams = 4;
        std::chrono::milliseconds downloadWindow = std::chrono::seconds(10);
        std::chrono::milliseconds uploadWindow = std::chrono::seconds(10);
        std::chrono::milliseconds grace = std::chrono::milliseconds(1500);
        int idleSamples = 10;
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(8);
        std::chrono::milliseconds sampleInterval = std::chrono::milliseconds(300);
        // Request and body time-outs, the stall limit and the upload abort margin.
        std::chrono::milliseconds stallTimeout = std::chrono::seconds(8);
        HttpClient::Options http;  // e.g. the certificates to trust
    };

    explicit InternetSpeedTestRunner(const InternetTestConsent& consent, QObject* parent = nullptr);
    InternetSpeedTestRunner(const InternetTestConsent& consent, Settings settings,
                            QObject* parent = nullptr);
    ~InternetSpeedTestRunner() override;

    // Starts a run; does nothing while one is running.
    virtual void run();
    // Ends the run quietly, at its next check: no further event. Before a run has begun, ends
    // that run as it begins, before anything is sent. Safe from any thread.
    virtual void cancel();
    bool isRunning() const { return _lifecycle.running(); }

signals:
    void progress(const tarvik::InternetTestProgress& event);
    void finished();

private:
    struct Phase;
    struct Accounting;
    using Maker = std::function<InternetTestProgress(double mbps, double fraction)>;

    QCoro::Task<> _run();
    QCoro::Task<> _idlePhase(LatencySampler& sampler, std::vector<double>& idleRtts);
    QCoro::Task<double> _throughputPhase(bool upload, Maker maker, std::optional<CfL4Info>& edge,
                                         Accounting* accounting);
    WorkerPlan _workerPlan(Phase& phase) const;
    // An answer's head: a refusal to test, and the edge's connection figures.
    void _noteHead(Phase& phase, const HttpExchange& answer);
    QCoro::Task<> _downloadWorker(Phase& phase);
    QCoro::Task<> _uploadWorker(Phase& phase);
    void _emit(const InternetTestProgress& event);
    void _closeProbeClient();
    bool _cancelled() const { return _lifecycle.cancelled(); }
    void _noteRefusal(int status);

    const Settings _settings;
    const CloudflareEndpoints _endpoints;
    // The first "no" of the service to testing (429 or 503) in this run: every worker stops.
    std::optional<int> _refusedWith;
    InternetTestProgress _last;
    HttpClient* _probeClient = nullptr;  // while a run is on; cancel closes it
    RunnerLifecycle _lifecycle;          // last: its run goes before the members the run uses
};

}  // namespace tarvik
