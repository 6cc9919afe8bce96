#pragma once

namespace tarvik {

// The app's release and the version of the LAN measurement protocol it speaks.
inline constexpr const char* kAppVersion = "1.2.0";
inline constexpr const char* kProtocolVersion = "1";

}  // namespace tarvik
