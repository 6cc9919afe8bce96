#include "core/ui/navigation_stack.h"

#include <QShortcut>

namespace tarvik {

NavigationStack::NavigationStack(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("navigationStack"));
    for (const QKeySequence& back :
         {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)}) {
        auto* shortcut = new QShortcut(back, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &NavigationStack::pop);
    }
}

void NavigationStack::push(QWidget* screen) {
    addWidget(screen);
    setCurrentWidget(screen);
    emit pushed(screen);
}

void NavigationStack::replace(QWidget* screen) {
    if (count() <= 1) {
        push(screen);
        return;
    }
    QWidget* old = currentWidget();
    addWidget(screen);
    setCurrentWidget(screen);
    removeWidget(old);
    old->deleteLater();
    emit pushed(screen);
}

bool NavigationStack::pop() {
    if (count() <= 1) {
        return false;
    }
    _removeTop();
    emit popped(currentWidget());
    return true;
}

void NavigationStack::popToFirst() {
    if (count() <= 1) {
        return;
    }
    while (count() > 1) {
        _removeTop();
    }
    emit popped(currentWidget());
}

void NavigationStack::_removeTop() {
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    top->deleteLater();
    setCurrentIndex(count() - 1);
}

}  // namespace tarvik
