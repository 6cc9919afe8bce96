#include "internet/internet_consent.h"

#include "core/settings_service.h"

namespace tarvik {

std::optional<InternetTestConsent> InternetTestConsent::granted(const SettingsService& settings) {
    if (!settings.internetTestDisclosureAccepted()) {
        return std::nullopt;
    }
    return InternetTestConsent();
}

}  // namespace tarvik
