#pragma once

#include <QString>

namespace tarvik {

class PlatformServices;

// Registers the Linux implementations of the platform services the app uses.
void registerLinuxPlatformServices(PlatformServices& platform, const QString& preferencesFile);

}  // namespace tarvik
