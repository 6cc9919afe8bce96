#pragma once

#include "platform/keep_awake.h"

#include <QDBusUnixFileDescriptor>

#include <optional>

namespace tarvik {

// Keeps the machine awake through the desktop's screensaver inhibit on the session bus, or
// logind's idle/sleep inhibitor on the system bus. Without either, a debug line and nothing else.
class DBusKeepAwake : public KeepAwake {
public:
    ~DBusKeepAwake() override;
    void engage() override;
    void disengage() override;
    bool engaged() const { return _cookie.has_value() || _inhibitor.isValid(); }

private:
    std::optional<uint> _cookie;
    QDBusUnixFileDescriptor _inhibitor;
};

}  // namespace tarvik
