#pragma once

#include "widgets/screen.h"

#include <QList>

#include <functional>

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
    // Makes one feature's section of the screen (the internet-test agreement, ...) inside
    // `parent`; sections sit between the device name and "About", each followed by a rule.
    using SectionFactory = std::function<QWidget*(QWidget* parent)>;

    SettingsScreen(const ScreenContext& context, SettingsService& settings,
                   const QList<SectionFactory>& featureSections, QWidget* parent = nullptr);

    // Why a name cannot be saved, in the field's error line; empty when it can.
    static QString nameProblemText(const QString& name);

private:
    void _buildDeviceId(QWidget* content, QVBoxLayout* column);
    void _showDeviceId();
    void _renewDeviceId();
    void _save();
    void _clearFeedback();
    void _openLicenses();

    SettingsService& _settings;
    TextField* _nameController;
    QLabel* _saved;
    QLabel* _deviceId = nullptr;
    QLabel* _deviceIdError = nullptr;
};

}  // namespace tarvik
