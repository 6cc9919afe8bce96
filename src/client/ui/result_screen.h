#pragma once

#include "widgets/screen.h"

namespace tarvik {

class ClientController;

// The outcome of a finished LAN test: a verdict on what the download speed is good for, who was
// tested over which network, and the four figures.
class ResultScreen : public Screen {
    Q_OBJECT
public:
    ResultScreen(const ScreenContext& context, ClientController& controller,
                 QWidget* parent = nullptr);

    void onSystemBack() override;

    // The one-line verdict for a download speed.
    static QString verdict(double downloadMbps, bool sameHost);

protected:
    void refresh() override { _rebuild(); }

private:
    void _rebuild();
    void _testAgain();
    void _done();

    ClientController& _controller;
};

}  // namespace tarvik
