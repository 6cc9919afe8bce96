#pragma once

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
    // The TCP payload rate each throughput phase measured, before the overhead factor that makes
    // downloadMbps and uploadMbps an estimate of the link's rate; 0 until that phase has ended.
    double downloadGoodputMbps = 0;
    double uploadGoodputMbps = 0;
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::TestProgress)
