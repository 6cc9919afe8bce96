#pragma once

#include <QString>

#include <cstdio>

namespace tarvik {

// `text` with every control character written as an escape ("\n" as \n, others as \xHH or
// \u{HHHH}), so that a name or an error from the network cannot move the cursor, clear the
// screen or forge lines on a terminal.
QString terminalSafe(const QString& text);

// Whether a terminal would act on this character instead of showing it: C0 and C1 controls,
// DEL, line and paragraph separators, bidirectional marks and overrides.
bool isTerminalControl(char16_t c);

// Prints one line and flushes, so that a script reading the output sees it at once.
void printLine(const QString& line, FILE* stream = stdout);

}  // namespace tarvik
