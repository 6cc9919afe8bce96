#pragma once

#include "core/latency_under_load.h"
#include "internet/cloudflare_endpoints.h"

#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvik {

// What an internet test is doing. The first three names are shown after a failure.
enum class InternetPhase { ping, download, upload, done, error };
QString internetPhaseName(InternetPhase phase);

// A finished internet test.
struct InternetTestResult {
    double downloadMbps = 0;
    double uploadMbps = 0;
    double pingMs = 0;
    std::optional<double> jitterMs;
    LatencyUnderLoadSummary latency;
    std::optional<CfL4Info> edgeDownload;  // the service's view of the last download connection
    std::optional<CfL4Info> edgeUpload;
    // Upload bytes we counted ÷ bytes the service reported receiving for the same requests.
    std::optional<double> uploadAccounting;
    std::chrono::microseconds elapsed{0};
    // Responsiveness under load in round trips per minute, from the download and upload probes.
    std::optional<double> rpm;

    // "InternetTestResult(412.3/87.1 Mbps, ping 12.0ms, grade B)"
    QString toString() const;
};

// One event of an internet test. `error` and `failedPhase` come only with an error event,
// `result` only with the done event.
struct InternetTestProgress {
    InternetPhase phase = InternetPhase::ping;
    double downloadMbps = 0;
    double uploadMbps = 0;
    double pingMs = 0;
    std::optional<double> jitterMs;
    double progress = 0;  // 0 … 1 over the whole test
    std::optional<QString> error;
    std::optional<InternetPhase> failedPhase;
    std::optional<InternetTestResult> result;
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::InternetTestProgress)
