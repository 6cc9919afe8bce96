#pragma once

// Stand-ins for operating-system services that tests and the gallery count or steer.

#include "platform/clipboard.h"
#include "platform/keep_awake.h"

#include <QStringList>

#include <stdexcept>

namespace tarvik::testing {

class CountingKeepAwake : public KeepAwake {
public:
    void engage() override { ++engaged; }
    void disengage() override { ++disengaged; }
    int engaged = 0;
    int disengaged = 0;
};

// Keeps what is placed on it instead of the system clipboard; refuses everything when failing.
class RecordingClipboard : public Clipboard {
public:
    void setText(const QString& text) override {
        if (failing) {
            throw std::runtime_error("RecordingClipboard: refused");
        }
        texts.append(text);
    }
    QStringList texts;
    bool failing = false;
};

}  // namespace tarvik::testing
