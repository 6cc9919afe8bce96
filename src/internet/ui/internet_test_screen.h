#pragma once

#include "widgets/screen.h"

#include <QElapsedTimer>

class QLabel;
class QProgressBar;

namespace tarvik {

class InternetController;
class RadialGauge;
class SettingsService;

// Where an internet test is started and watched: the notice until the user agrees, then a test
// that starts by itself, its live figures, the failure when it fails; a result hands the screen's
// place to the result screen. Closing the screen cancels a running test.
class InternetTestScreen : public Screen {
    Q_OBJECT
public:
    InternetTestScreen(const ScreenContext& context, InternetController& controller,
                       SettingsService& settings, QWidget* parent = nullptr);

    void onRemoved() override;

    // "Ping", "Download" or "Upload" for an overall progress of 0..1.
    static QString stageLabel(double progress);
    // How long the running view stays up at least, so that a run that fails at once is still
    // seen to start.
    static constexpr int kMinimumRunningMs = 400;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _buildDisclosure();
    QWidget* _buildIdle();
    QWidget* _buildRunning();
    QWidget* _buildError();
    void _update();
    // Whether the running view stays a little longer before the error replaces it.
    bool _holdRunning();
    void _updateRunning();
    void _updateError();
    void _handOver();
    bool _isShown() const;
    void _maybeAutoStart();
    void _start();
    void _accept();
    void _decline();
    void _cancel();
    void _retry();
    void _back();

    InternetController& _controller;
    SettingsService& _settings;
    bool _started = false;
    bool _navigatedToResult = false;
    bool _replaced = false;
    bool _framed = false;
    QElapsedTimer _runningShown;  // since the running view came up; invalid while hidden
    bool _holdScheduled = false;

    QWidget* _disclosure;
    QWidget* _idle;
    QWidget* _running;
    QWidget* _error;
    QLabel* _agreementError;
    QLabel* _stage;
    RadialGauge* _gauge;
    QLabel* _figure;
    QLabel* _ping;
    QProgressBar* _progress;
    QLabel* _failedPhase;
    QLabel* _failedAt;
    QLabel* _errorMessage;
};

}  // namespace tarvik
