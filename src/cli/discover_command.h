#pragma once

#include <QStringList>

namespace tarvik {

// `tarvik-cli discover [--timeout S]`: lists the Tarvik servers announced on the LAN.
int runDiscoverCommand(const QStringList& arguments);

}  // namespace tarvik
