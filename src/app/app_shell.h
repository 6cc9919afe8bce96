#pragma once

#include <QWidget>

namespace tarvik {

class NavigationStack;
class TarvikApp;

// The window's content: the navigation stack, starting at the home screen, inside the
// lifecycle gate.
class AppShell : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(TarvikApp& app, QWidget* parent = nullptr);

    NavigationStack& navigation() const { return *_navigation; }

private:
    NavigationStack* _navigation;
};

}  // namespace tarvik
