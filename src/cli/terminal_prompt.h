#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tarvik {

class SignalFlag;

// Whether standard input is a terminal someone could answer a question on.
bool stdinIsTerminal();

// Reads one line of standard input on the event loop, so that Ctrl-C (through the signal
// watcher, which raises `interrupted`) still ends the wait. None at the end of the input or
// when interrupted first.
QCoro::Task<std::optional<QString>> readStdinLine(const SignalFlag& interrupted);

}  // namespace tarvik
