#pragma once

#include "widgets/screen.h"

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace tarvik {

class ClientController;
class RadialGauge;

// A LAN test while it runs: the stage, the live figure on the gauge, the overall progress and
// Cancel; on failure why, with Back and Retry; on success it gives its place to the result.
class LiveTestScreen : public Screen {
    Q_OBJECT
public:
    LiveTestScreen(const ScreenContext& context, ClientController& controller,
                   QWidget* parent = nullptr);

    void onSystemBack() override;

    // "Ping", "Download" or "Upload" for a progress of 0..1.
    static QString stageLabel(double progress);

private:
    void _update();
    QWidget* _buildTesting();
    QWidget* _buildError();
    void _updateTesting();
    void _updateLoadedLatency();
    void _updateError();
    void _handOver();
    void _cancel();
    void _retry();
    void _back();

    ClientController& _controller;
    bool _handedOver = false;
    QStackedWidget* _views;
    QWidget* _testing;
    QWidget* _error;
    QLabel* _stage;
    RadialGauge* _gauge;
    QLabel* _loadedLatency = nullptr;  // the round trip under the running phase's load
    QLabel* _figure;
    QProgressBar* _progress;
    QLabel* _failedPhase;
    QLabel* _errorMessage;
};

}  // namespace tarvik
