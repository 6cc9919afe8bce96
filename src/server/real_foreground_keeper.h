#pragma once

#include "server/foreground_service_state.h"

namespace tarvik {

class KeepAwake;

// Keeps the machine awake while its reason is held.
class RealForegroundKeeper {
public:
    RealForegroundKeeper(ForegroundReason reason, ForegroundServiceState& state,
                         KeepAwake& keepAwake);

    void engage();
    // Keep-awake goes off only when no other reason is left.
    void disengage();

private:
    ForegroundReason _reason;
    ForegroundServiceState& _state;
    KeepAwake& _keepAwake;
};

}  // namespace tarvik
