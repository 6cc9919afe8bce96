#include "server/foreground_keeper.h"

#include "platform/keep_awake.h"

namespace tarvik {

ForegroundAction ForegroundServiceState::acquire(ForegroundReason reason) {
    if (_reasons.contains(reason)) {
        return ForegroundAction::none;
    }
    const bool wasEmpty = _reasons.isEmpty();
    _reasons.append(reason);
    return wasEmpty ? ForegroundAction::start : ForegroundAction::update;
}

ForegroundAction ForegroundServiceState::release(ForegroundReason reason) {
    if (!_reasons.removeOne(reason)) {
        return ForegroundAction::none;
    }
    return _reasons.isEmpty() ? ForegroundAction::stop : ForegroundAction::update;
}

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
