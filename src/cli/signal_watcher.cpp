#include "cli/signal_watcher.h"

#include <QSocketNotifier>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tarvik {

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    _fd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    if (_fd >= 0) {
        _notifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
        connect(_notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::_onReadable);
    }
}

SignalWatcher::~SignalWatcher() {
    _notifier.reset();
    if (_fd >= 0) {
        ::close(_fd);
    }
}

void SignalWatcher::_onReadable() {
    signalfd_siginfo info{};
    while (::read(_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        emit terminationRequested(static_cast<int>(info.ssi_signo));
    }
}

}  // namespace tarvik
