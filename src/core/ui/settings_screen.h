#pragma once

#include "core/ui/screen.h"

class QLabel;
class QVBoxLayout;

namespace tarvik {

class SettingsService;
class TextField;

// Rename the device, read or withdraw the internet-test agreement, and the app's version and
// licences.
class SettingsScreen : public Screen {
    Q_OBJECT
public:
    explicit SettingsScreen(const ScreenContext& context, QWidget* parent = nullptr);

private:
    void _save();
    void _clearFeedback();
    void _buildInternetConsentSection();
    void _withdraw();
    void _openLicenses();

    SettingsService& _settings;
    TextField* _nameController;
    QLabel* _saved;
    QWidget* _consentSection;
    bool _withdrawn = false;
};

}  // namespace tarvik
