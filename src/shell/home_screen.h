#pragma once

#include "widgets/screen.h"

class QLabel;

namespace tarvik {

class ElidedLabel;
class HistoryStore;
class MonitorController;

// The first screen: start a LAN test, start the server, the newest result, and every tool.
class HomeScreen : public Screen {
    Q_OBJECT
public:
    // `monitor`, when given, puts its session on the Monitoring tile.
    HomeScreen(const ScreenContext& context, HistoryStore& history,
               MonitorController* monitor = nullptr, QWidget* parent = nullptr);

    // Reads the newest LAN result again; the line is left out when there is none.
    void refreshHistoryPreview();
    void onRevealed() override;

private:
    void _openDiscovery();
    void _openServer();
    // The Monitoring tile says how a running session stands, else what the tool does.
    void _showMonitoring();

    HistoryStore& _history;
    MonitorController* const _monitor;
    QLabel* _historyPreview;
    ElidedLabel* _monitoringSubtitle = nullptr;
    QString _monitoringDefault;
};

}  // namespace tarvik
