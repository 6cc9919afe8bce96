#pragma once

#include "client/discovered_server.h"
#include "widgets/screen.h"

#include <optional>

class QVBoxLayout;

namespace tarvik {

class ClientController;

// Where a LAN test begins: the servers found on the network and those typed in, one of them
// chosen, and the start of the test. Browses while it is open.
class DiscoveryScreen : public Screen {
    Q_OBJECT
public:
    DiscoveryScreen(const ScreenContext& context, ClientController& controller,
                    QWidget* parent = nullptr);

    void onRemoved() override;

    // Why browsing failed, in one sentence for people, from the platform's error text.
    static QString unavailableReason(const QString& failure);

protected:
    void refresh() override { _rebuild(); }

private:
    // Discovered servers, then typed-in ones not among them, sorted by name.
    QList<DiscoveredServer> _knownServers() const;
    // The controller's selection while it is among `listed`; none otherwise.
    std::optional<DiscoveredServer> _listedSelection(const QList<DiscoveredServer>& listed) const;
    void _rebuild();
    QWidget* _buildEmptyCard(QWidget* parent) const;
    QWidget* _buildUnavailableNotice(QWidget* parent) const;
    QWidget* _buildSearchingLine(QWidget* parent) const;
    QWidget* _buildServerCard(const DiscoveredServer& server, QWidget* parent);
    void _enterIpManually();
    void _startTest();

    ClientController& _controller;
};

}  // namespace tarvik
