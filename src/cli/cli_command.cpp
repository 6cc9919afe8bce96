#include "cli/cli_command.h"

#include "cli/exit_status.h"
#include "cli/terminal_text.h"

#include <QCoreApplication>

#include <cstdio>

namespace tarvik {

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, std::optional<QString>& failure, bool& ended) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    ended = true;
    if (failure) {
        quitSoon();  // the command's own end will never come
    }
}

}  // namespace

void quitSoon() {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

std::optional<QString> runEventLoop(QCoro::Task<> task) {
    std::optional<QString> failure;
    bool ended = false;
    auto running = guarded(std::move(task), failure, ended);
    if (!ended || !failure) {
        QCoreApplication::exec();
    }
    return failure;
}

int commandFailed(const char* command, const QString& failure) {
    std::fprintf(stderr, "tarvik-cli: %s: %s\n", command,
                 terminalSafe(failure).toLocal8Bit().constData());
    return code(ExitStatus::failure);
}

}  // namespace tarvik
