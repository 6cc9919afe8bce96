#pragma once

#include "widgets/screen.h"

namespace tarvik {

// One open-source component the app is built on.
struct OpenSourceComponent {
    QString name;
    QString licence;
    QString use;
};

// Every component the app ships with or links, with its licence.
QList<OpenSourceComponent> openSourceComponents();

// Lists the open-source components and their licences.
class LicensesScreen : public Screen {
    Q_OBJECT
public:
    explicit LicensesScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

}  // namespace tarvik
