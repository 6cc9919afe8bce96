#pragma once

namespace tarvik {

// The places a screen can send the user to outside its own feature. The shell owns the screens
// and decides how each one is made; a screen names where to go and never includes another
// feature's screen.
enum class Destination {
    lanDiscovery,
    lanServer,
    // The live test of the server chosen on the client controller.
    lanLiveTest,
    internetTest,
    devices,
    pingMonitor,
    schedule,
    history,
    settings,
};

class Navigator {
public:
    virtual ~Navigator() = default;
    // Whether this build has that screen yet.
    virtual bool canOpen(Destination destination) const = 0;
    // Opens the screen on top of the current one.
    virtual void open(Destination destination) = 0;
};

}  // namespace tarvik
