#pragma once

#include "widgets/navigator.h"

#include <QWidget>

namespace tarvik {

class NavigationStack;
struct ScreenContext;
class TarvikApp;

// The window's content: the navigation stack, starting at the home screen, inside the
// lifecycle gate. The only place that knows every screen: it asks the app root for the
// controllers a screen needs when it opens that screen.
class AppShell : public QWidget, public Navigator {
    Q_OBJECT
public:
    explicit AppShell(TarvikApp& app, QWidget* parent = nullptr);

    NavigationStack& navigation() const { return *_navigation; }

    bool canOpen(Destination destination) const override;
    void open(Destination destination) override;

    // The window's title while `screen` is on top: the screen's title and the program's,
    // "Ping Monitor — Tarvik"; the program's alone on the first screen.
    static QString windowTitleFor(const QWidget* screen, bool first);

private:
    void _nameWindow();

    ScreenContext _context();

    TarvikApp& _app;
    NavigationStack* _navigation;
};

}  // namespace tarvik
