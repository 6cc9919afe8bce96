#pragma once

#include "client/discovered_server.h"
#include "tools/lan_device.h"
#include "widgets/card.h"

namespace tarvik {

// One device of a scan as a list entry: an icon for what it is, its name (or that it has none),
// its address with where the name came from, what answered there, and for another device's
// Tarvik server a button that tests against it. Its hardware address is not shown: a maker
// guessed from it would be a guess.
class DeviceCard : public Card {
    Q_OBJECT
public:
    explicit DeviceCard(const LanDevice& device, QWidget* parent = nullptr);

signals:
    void testRequested(const tarvik::DiscoveredServer& server);
};

}  // namespace tarvik
