#include "server/real_foreground_keeper.h"

#include "platform/keep_awake.h"

namespace tarvik {

RealForegroundKeeper::RealForegroundKeeper(ForegroundReason reason, ForegroundServiceState& state,
                                           KeepAwake& keepAwake)
    : _reason(reason), _state(state), _keepAwake(keepAwake) {}

void RealForegroundKeeper::engage() {
    _keepAwake.engage();
    _state.acquire(_reason);
}

void RealForegroundKeeper::disengage() {
    _state.release(_reason);
    if (_state.isEmpty()) {
        _keepAwake.disengage();
    }
}

}  // namespace tarvik
