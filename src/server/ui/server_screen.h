#pragma once

#include "server/real_foreground_keeper.h"
#include "widgets/screen.h"

class QVBoxLayout;

namespace tarvik {

class ServerController;

// Turns this device into the LAN test server while the screen is open: start and stop, the
// address as text and QR code, another address to try, who is testing, and posted results.
class ServerScreen : public Screen {
    Q_OBJECT
public:
    ServerScreen(const ScreenContext& context, ServerController& controller,
                 RealForegroundKeeper keeper, QWidget* parent = nullptr);

    void onRemoved() override;

protected:
    void refresh() override { _rebuild(); }

private:
    void _start();
    void _stop();
    void _rebuild();
    void _buildIdle(QVBoxLayout* column);
    void _buildStarting(QVBoxLayout* column);
    void _buildError(QVBoxLayout* column);
    void _buildRunning(QVBoxLayout* column);
    void _buildRecentResults(QVBoxLayout* column);

    ServerController& _controller;
    RealForegroundKeeper _keeper;
};

}  // namespace tarvik
