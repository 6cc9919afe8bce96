#include "cli/terminal_progress.h"

#include "cli/terminal_text.h"

#include <unistd.h>

#include <cstdio>

namespace tarvik {

TerminalProgress::TerminalProgress() : _terminal(::isatty(STDERR_FILENO) == 1) {}

TerminalProgress::~TerminalProgress() {
    clear();
}

void TerminalProgress::show(const QString& text) {
    if (!_terminal) {
        return;
    }
    // Back to the start of the line, the text, then erase whatever an older text left.
    std::fputs(("\r" + terminalSafe(text) + "\x1b[K").toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    _dirty = true;
}

void TerminalProgress::clear() {
    if (_terminal && _dirty) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        _dirty = false;
    }
}

}  // namespace tarvik
