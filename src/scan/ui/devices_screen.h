#pragma once

#include "client/discovered_server.h"
#include "scan/scan_progress.h"
#include "widgets/screen.h"

class QComboBox;
class QToolButton;

namespace tarvik {

class DeviceScanController;

// What is on the local network right now: a scan starts as the screen opens, every device is a
// card, a device running a Tarvik server can be tested against directly, and notes say what the
// scan cannot see. Leaving the screen ends the scan.
class DevicesScreen : public Screen {
    Q_OBJECT
public:
    DevicesScreen(const ScreenContext& context, DeviceScanController& scan,
                  QWidget* parent = nullptr);

    void onRemoved() override;

protected:
    void refresh() override { _rebuild(); }

private:
    void _rebuild();
    void _addOutcome(QVBoxLayout* column, QWidget* content, const ScanProgress& progress);
    QWidget* _buildMethodNote(QWidget* parent) const;
    QWidget* _buildNetworkChoice();
    void _showNetworkChoice();
    void _onNetworkChosen(int index);
    void _testAgainst(const DiscoveredServer& server);

    DeviceScanController& _scan;
    QToolButton* _rescan;
    // Offered when this machine is on two or more networks; outlives the body's rebuilds.
    QWidget* _networkRow = nullptr;
    QComboBox* _networks = nullptr;
};

}  // namespace tarvik
