#pragma once

#include <QPointer>
#include <QStackedWidget>

namespace tarvik {

// The window's screens: the first is the home screen, each other screen is pushed on top of it
// and returns to the one below. A popped screen is deleted. The back gestures of a desktop (Esc,
// Alt+Left, a screen's back arrow) go back from the top screen. Observers hear of every push and
// pop; a Screen is also told itself when it is removed or revealed.
class NavigationStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit NavigationStack(QWidget* parent = nullptr);

    // Takes ownership of the screen and shows it.
    void push(QWidget* screen);
    // Puts `screen` in the place of the top screen, which is deleted; going back skips it.
    void replace(QWidget* screen);
    // Closes the top screen, unless it is the first. Answers whether one was closed.
    bool pop();
    // Closes every screen above the first.
    void popToFirst();
    // The user's back navigation: the top screen hears of it, then it is closed.
    void goBack();
    QWidget* top() const { return currentWidget(); }
    int depth() const { return count(); }

signals:
    void pushed(QWidget* screen);
    // After a screen was closed; `revealed` is the screen shown again.
    void popped(QWidget* revealed);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _show(QWidget* screen);
    static void _focusFirst(QWidget* screen);
    void _remove(QWidget* screen);
    void _revealed();
};

}  // namespace tarvik
