#include "cli/terminal_text.h"

#include "protocol/peer_text.h"

#include <sys/ioctl.h>

#include <unistd.h>

namespace tarvik {

bool isTerminalControl(char16_t u) {
    return isControlCharacter(u);
}

QString terminalSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isTerminalControl(u)) {
            out += c;
        } else if (u == u'\n') {
            out += QLatin1String("\\n");
        } else if (u == u'\t') {
            out += QLatin1String("\\t");
        } else if (u == u'\r') {
            out += QLatin1String("\\r");
        } else if (u < 0x80) {
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u{%1}").arg(uint(u), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

void printLine(const QString& line, FILE* stream) {
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stream);
}

int terminalColumns(FILE* stream) {
    winsize size{};
    const int fd = ::fileno(stream);
    if (fd >= 0 && ::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

QStringList wrappedLines(const QString& text, int width) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += line.isEmpty() ? word : u' ' + word;
    }
    if (!line.isEmpty()) {
        lines << line;
    }
    return lines;
}

void printWrapped(const QString& text, FILE* stream) {
    const int width = terminalColumns(stream);
    for (const QString& paragraph : text.split(u'\n')) {
        const QStringList lines = wrappedLines(paragraph, width);
        if (lines.isEmpty()) {
            printLine(QString(), stream);
        }
        for (const QString& line : lines) {
            printLine(line, stream);
        }
    }
}

QString elided(const QString& text, int width) {
    if (text.size() <= width) {
        return text;
    }
    return text.left(std::max(0, width - 1)) + u'\u2026';
}

}  // namespace tarvik
