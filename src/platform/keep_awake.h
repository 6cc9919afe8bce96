#pragma once

namespace tarvik {

// Platform service: keeps the screen and the system out of idle sleep while engaged.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    virtual void engage() = 0;
    virtual void disengage() = 0;
};

}  // namespace tarvik
