#include "platform/linux/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <stdexcept>

namespace tarvik {

void QtClipboard::setText(const QString& text) {
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (clipboard == nullptr) {
        throw std::runtime_error("QtClipboard: no clipboard without a GUI application");
    }
    clipboard->setText(text);
    if (clipboard->text() != text) {
        throw std::runtime_error("QtClipboard: the clipboard did not take the text");
    }
}

}  // namespace tarvik
