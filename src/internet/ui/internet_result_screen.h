#pragma once

#include "widgets/screen.h"

class QVBoxLayout;

namespace tarvik {

class InternetController;
class SettingsService;

// The finished internet test held by the controller: the four figures, where the bottleneck
// is, latency under load with its grade, the public address and edge, and the measurement
// details. Fills in as the controller's after-result work completes.
class InternetResultScreen : public Screen {
    Q_OBJECT
public:
    InternetResultScreen(const ScreenContext& context, InternetController& controller,
                         SettingsService& settings, QWidget* parent = nullptr);

protected:
    void refresh() override { _rebuild(); }

private:
    void _rebuild();
    void _addTiles(QVBoxLayout* column);
    void _addCards(QVBoxLayout* column);
    void _addButtons();
    void _testAgain();
    void _done();

    InternetController& _controller;
    SettingsService& _settings;
    // The details card stays open across rebuilds once the user opened it.
    bool _detailsExpanded = false;
};

}  // namespace tarvik
