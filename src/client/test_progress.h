#pragma once

#include "core/latency_under_load.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace tarvik {

enum class TestPhase { ping, download, upload, done, error };

// "ping", "download", ...: the text form shown on screen.
QString testPhaseName(TestPhase phase);

// One progress event of a LAN test run.
struct TestProgress {
    TestPhase phase = TestPhase::ping;
    double downloadMbps = 0;
    double uploadMbps = 0;
    double pingMs = 0;
    double jitterMs = 0;
    double progress = 0;
    std::optional<QString> error;
    std::optional<TestPhase> failedPhase;
    // During a throughput phase: the median round trip of the latency probes taken under this
    // load so far; none until the first one is in.
    std::optional<double> loadedLatencyMs;
    // In the done event: the ping phase's round trips as idle, the probes under each load, the
    // latency the worse load added and its grade; and responsiveness in round trips per minute.
    std::optional<LatencyUnderLoadSummary> latency;
    std::optional<double> rpm;
    // The TCP payload rate each throughput phase measured, before the overhead factor that makes
    // downloadMbps and uploadMbps an estimate of the link's rate; 0 until that phase has ended.
    double downloadGoodputMbps = 0;
    double uploadGoodputMbps = 0;
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::TestProgress)
