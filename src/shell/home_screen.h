#pragma once

#include "widgets/screen.h"

class QLabel;

namespace tarvik {

class HistoryStore;

// The first screen: start a LAN test, start the server, the newest result, and every tool.
class HomeScreen : public Screen {
    Q_OBJECT
public:
    HomeScreen(const ScreenContext& context, HistoryStore& history, QWidget* parent = nullptr);

    // Reads the newest LAN result again; the line is left out when there is none.
    void refreshHistoryPreview();
    void onRevealed() override;

private:
    void _openDiscovery();
    void _openServer();

    HistoryStore& _history;
    QLabel* _historyPreview;
};

}  // namespace tarvik
