#pragma once

#include "client/discovered_server.h"
#include "scan/lan_device.h"
#include "widgets/card.h"

namespace tarvik {

// One device of a scan as a list entry: an icon for what it is, its name (or that it has none),
// its address with where the name came from, what answered there, its hardware address with the
// registry's maker (or that the address is private), and for another device's Tarvik server a
// button that tests against it.
class DeviceCard : public Card {
    Q_OBJECT
public:
    explicit DeviceCard(const LanDevice& device, QWidget* parent = nullptr);

signals:
    void testRequested(const tarvik::DiscoveredServer& server);
};

}  // namespace tarvik
