#pragma once

#include <QString>
#include <QStringList>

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

// The columns of the terminal `stream` writes to; 80 when it is no terminal.
int terminalColumns(FILE* stream);
// `text` in lines of at most `width` characters, broken at spaces only: a word longer than a
// line stands alone on its own line rather than being cut.
QStringList wrappedLines(const QString& text, int width);
// Prints prose wrapped to the stream's columns.
void printWrapped(const QString& text, FILE* stream = stdout);
// `text` cut to `width` characters, its last one "…", when it is longer.
QString elided(const QString& text, int width);

}  // namespace tarvik
