#include "widgets/navigation_stack.h"

#include "widgets/accessibility.h"
#include "widgets/screen.h"
#include "widgets/title_bar.h"

#include <QShortcut>

namespace tarvik {

NavigationStack::NavigationStack(QWidget* parent) : QStackedWidget(parent) {
    installTarvikAccessibility();
    setObjectName(QStringLiteral("navigationStack"));
    for (const QKeySequence& back :
         {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)}) {
        auto* shortcut = new QShortcut(back, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &NavigationStack::goBack);
    }
}

namespace {

Screen* asScreen(QWidget* widget) {
    return qobject_cast<Screen*>(widget);
}

}  // namespace

void NavigationStack::push(QWidget* screen) {
    _show(screen);
    emit pushed(screen);
}

void NavigationStack::_show(QWidget* screen) {
    addWidget(screen);
    setCurrentWidget(screen);
    if (Screen* s = asScreen(screen)) {
        s->titleBar()->setBackVisible(count() > 1);
        connect(s->titleBar(), &TitleBar::backClicked, this, &NavigationStack::goBack,
                Qt::UniqueConnection);
    }
    _focusFirst(screen);
}

void NavigationStack::_focusFirst(QWidget* screen) {
    // The screen itself holds the focus, so Tab starts from its top in reading order and no
    // control looks focused before the user asks for one.
    screen->setFocus(Qt::OtherFocusReason);
}

void NavigationStack::showEvent(QShowEvent* event) {
    QStackedWidget::showEvent(event);
    // A stack filled before it was put in its window kept its screen's focus in a window it no
    // longer belongs to. Without this the window hands the focus to its first control when it
    // opens, and the first Tab skips that control.
    QWidget* screen = top();
    QWidget* held = window()->focusWidget();
    if (screen && held != screen && !screen->isAncestorOf(held)) {
        _focusFirst(screen);
    }
}

void NavigationStack::goBack() {
    if (count() <= 1) {
        return;
    }
    if (Screen* s = asScreen(currentWidget())) {
        s->onSystemBack();
    }
    pop();
}

void NavigationStack::replace(QWidget* screen) {
    if (count() <= 1) {
        push(screen);
        return;
    }
    // The new screen is shown before the old one goes, so the screen below never shows.
    QWidget* old = currentWidget();
    _show(screen);
    _remove(old);
    emit pushed(screen);
}

bool NavigationStack::pop() {
    if (count() <= 1) {
        return false;
    }
    QWidget* top = currentWidget();
    setCurrentIndex(count() - 2);
    _remove(top);
    _revealed();
    return true;
}

void NavigationStack::popToFirst() {
    if (count() <= 1) {
        return;
    }
    // Straight to the first screen: those in between are never shown on the way.
    setCurrentIndex(0);
    while (count() > 1) {
        _remove(widget(count() - 1));
    }
    _revealed();
}

void NavigationStack::_revealed() {
    QWidget* shown = currentWidget();
    if (Screen* s = asScreen(shown)) {
        s->onRevealed();
    }
    emit popped(shown);
}

void NavigationStack::_remove(QWidget* screen) {
    removeWidget(screen);
    if (Screen* s = asScreen(screen)) {
        s->onRemoved();
    }
    screen->deleteLater();
}

}  // namespace tarvik
