#include "cli/terminal_prompt.h"

#include "core/signal_flag.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace tarvik {

bool stdinIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

QCoro::Task<std::optional<QString>> readStdinLine(const SignalFlag& interrupted) {
    constexpr qsizetype kMaxLine = 4096;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray line;
    bool ended = false;
    SignalFlag answered;
    QObject::connect(&notifier, &QSocketNotifier::activated, &answered, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
        } else {
            line.append(buffer, n);
        }
        if (ended || line.contains('\n') || line.size() > kMaxLine) {
            notifier.setEnabled(false);
            answered.raise();
        }
    });
    QObject::connect(&interrupted, &SignalFlag::raised, &answered, &SignalFlag::raise);
    if (!interrupted.isRaised()) {
        co_await answered.wait();
    }
    if (interrupted.isRaised() || (ended && line.isEmpty())) {
        co_return std::nullopt;
    }
    const qsizetype end = line.indexOf('\n');
    co_return QString::fromLocal8Bit(end < 0 ? line : line.left(end));
}

}  // namespace tarvik
