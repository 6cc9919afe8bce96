#include "server/foreground_service_state.h"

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

}  // namespace tarvik
