#pragma once

#include "client/test_progress.h"
#include "core/latency_under_load.h"
#include "measure/runner_lifecycle.h"
#include "measure/throughput_workers.h"
#include "net/http_client.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvik {

// Measures one Tarvik test server: ping and jitter, then download, then upload, each
// throughput phase with parallel streams for a fixed time, while a latency probe on a connection
// of its own measures the round trip under each load (never counted as throughput). Reports every
// step through progress(); the last event of a run is `done` or `error`, unless the run was
// cancelled, and finished() always follows. Knows nothing of threads: it runs on whichever thread
// it lives on. Keep the runner alive until finished().
class SpeedTestRunner : public QObject {
    Q_OBJECT
public:
    struct Settings {
        int streams = 4;
        std::chrono::milliseconds window = std::chrono::seconds(12);
        std::chrono::milliseconds grace = std::chrono::milliseconds(1500);
        int pingCount = 10;
        std::chrono::milliseconds stallTimeout = std::chrono::seconds(5);
        // Pause before each latency probe of the download and upload phases.
        std::chrono::milliseconds sampleInterval = std::chrono::milliseconds(300);
        HttpClient::Options http;
    };

    explicit SpeedTestRunner(QString baseUrl, QObject* parent = nullptr);
    SpeedTestRunner(QString baseUrl, Settings settings, QObject* parent = nullptr);
    ~SpeedTestRunner() override;

    // Starts a run; does nothing while one is running.
    virtual void run();
    // Ends the run quietly: no done event. Before a run has begun, ends that run as it begins
    // (a start queued to another thread cannot outrun its cancel). Safe from any thread.
    virtual void cancel();
    bool isRunning() const { return _lifecycle.running(); }

signals:
    void progress(const tarvik::TestProgress& event);
    void finished();

private:
    struct Phase;
    // A throughput phase's outcome: the figure shown (a line-rate estimate) and the goodput.
    struct PhaseFigures {
        double mbps = 0;
        double goodputMbps = 0;
    };
    using Mapper = std::function<TestProgress(double mbps, double fraction)>;

    QCoro::Task<> _run();
    QCoro::Task<> _pingPhase(std::vector<double>& samples);
    QCoro::Task<PhaseFigures> _throughputPhase(bool upload, Mapper mapper);
    QCoro::Task<PhaseFigures> _sampledPhase(bool upload, LatencySampler& sampler, Mapper mapper);
    WorkerPlan _workerPlan(Phase& phase, bool upload) const;
    QCoro::Task<> _downloadWorker(Phase& phase);
    QCoro::Task<> _uploadWorker(Phase& phase);
    // Notes a busy answer, which ends the run.
    void _noteRefusal(const HttpExchange& answer, bool upload);
    void _emit(const TestProgress& event);
    bool _cancelled() const { return _lifecycle.cancelled(); }

    const QString _baseUrl;
    const Settings _settings;
    TestProgress _last;
    // The request the server turned away as busy, in the run's own words; none while it has not.
    std::optional<QString> _refusal;
    RunnerLifecycle _lifecycle;  // last: its run goes before the members the run uses
};

}  // namespace tarvik
