#pragma once

#include "core/ui/screen.h"

class QLabel;

namespace tarvik {

// The first screen: start a LAN test, start the server, the newest result, and every tool.
class HomeScreen : public Screen {
    Q_OBJECT
public:
    explicit HomeScreen(const ScreenContext& context, QWidget* parent = nullptr);

    // Reads the newest LAN result again; the line is left out when there is none.
    void refreshHistoryPreview();
    void onRevealed() override;

private:
    void _openDiscovery();
    void _openServer();

    QLabel* _historyPreview;
};

}  // namespace tarvik
