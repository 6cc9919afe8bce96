#include "cli/cli_command.h"

#include <QCoreApplication>

namespace tarvik {

void quitSoon() {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace tarvik
