#pragma once

#include <QString>

namespace tarvik {

// One line of progress on standard error that rewrites itself, shown only when standard error
// is a terminal: a script or a log file gets none of it.
class TerminalProgress {
public:
    TerminalProgress();
    ~TerminalProgress();  // clears the line
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    bool shown() const { return _terminal; }
    // Replaces the line's text.
    void show(const QString& text);
    // Erases the line, so that what is printed next starts on a clean one.
    void clear();

private:
    bool _terminal;
    bool _dirty = false;
};

}  // namespace tarvik
