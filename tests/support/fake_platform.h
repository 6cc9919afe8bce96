#pragma once

// Stand-ins for operating-system services that tests and the gallery count or steer.

#include "platform/keep_awake.h"

namespace tarvik::testing {

class CountingKeepAwake : public KeepAwake {
public:
    void engage() override { ++engaged; }
    void disengage() override { ++disengaged; }
    int engaged = 0;
    int disengaged = 0;
};

}  // namespace tarvik::testing
