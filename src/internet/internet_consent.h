#pragma once

#include <optional>

namespace tarvik {

class SettingsService;

// Proof that the user agreed to the internet test. The only way to get one is granted(), which
// reads the stored agreement, and an internet runner cannot be made without one: no code path
// starts the test without just having checked.
class InternetTestConsent {
public:
    // The consent when the agreement is on record, none otherwise.
    static std::optional<InternetTestConsent> granted(const SettingsService& settings);

private:
    InternetTestConsent() = default;
};

}  // namespace tarvik
