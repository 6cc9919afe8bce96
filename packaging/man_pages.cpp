// Writes the manual pages tarvik.1 and tarvik-cli.1 into the directory given, made from the help
// texts the programs print, so the two cannot drift apart.
//
//   tarvik-man-pages OUTPUT_DIR

#include "app/help_text.h"
#include "cli/cli_help.h"
#include "core/app_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace tarvik {
namespace {

// Plain text as roff shows it: backslashes and dashes kept, no line taken for a request.
QString roffText(const QString& text) {
    QStringList lines;
    for (QString line : text.split(u'\n')) {
        line.replace(u'\\', QStringLiteral("\\e"));
        line.replace(u'-', QStringLiteral("\\-"));
        if (line.startsWith(u'.') || line.startsWith(u'\'')) {
            line.prepend(QStringLiteral("\\&"));
        }
        lines << line;
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines.join(u'\n');
}

// A block shown as it is printed: the help texts are laid out by hand.
QString verbatim(const QString& text) {
    return QStringLiteral(".PP\n.nf\n") + roffText(text) + QStringLiteral("\n.fi\n");
}

QString header(const char* name, const char* purpose) {
    return QStringLiteral(".TH %1 1 \"\" \"tarvik %2\" \"User Commands\"\n.SH NAME\n%3 \\- %4\n")
        .arg(QString::fromLatin1(name).toUpper(), QLatin1String(kAppVersion), QLatin1String(name),
             roffText(QLatin1String(purpose)));
}

// The first paragraph of a help text (its usage lines) and the rest.
std::pair<QString, QString> splitUsage(const QString& help) {
    const qsizetype gap = help.indexOf(QStringLiteral("\n\n"));
    return gap < 0 ? std::pair{help, QString()} : std::pair{help.left(gap), help.mid(gap + 2)};
}

// The usage lines without "Usage: " and the indentation that aligned them under it.
QString synopsis(const QString& usage) {
    QStringList lines = usage.split(u'\n');
    for (QString& line : lines) {
        line = line.trimmed();
        line.remove(QRegularExpression(QStringLiteral("^Usage: ")));
    }
    return QStringLiteral(".SH SYNOPSIS\n") + verbatim(lines.join(u'\n'));
}

QString strippedOfFiles(const QString& text) {
    QString out = text;
    out.remove(QLatin1String(kProgramFilesHelp));
    return out.trimmed() + u'\n';
}

QString filesSection() {
    QString files = QLatin1String(kProgramFilesHelp);
    files.remove(QRegularExpression(QStringLiteral("^Files:\\n")));
    return QStringLiteral(".SH FILES\n") + verbatim(files);
}

QString windowPage() {
    const auto [usage, rest] = splitUsage(QLatin1String(kWindowUsage));
    QString page = header("tarvik", "measure the real speed of a network");
    page += synopsis(usage);
    page += QStringLiteral(".SH DESCRIPTION\n") + verbatim(strippedOfFiles(rest));
    page += QStringLiteral(
        ".SH OPTIONS\n.TP\n.B \\-\\-help\nprint the usage and exit\n.TP\n.B \\-\\-version\n"
        "print the version and exit\n");
    page += filesSection();
    page += QStringLiteral(".SH SEE ALSO\n.BR tarvik\\-cli (1)\n");
    return page;
}

QString cliPage() {
    const auto [usage, rest] = splitUsage(cliUsage());
    QString page =
        header("tarvik-cli", "Tarvik without a window, for headless machines and scripts");
    page += synopsis(usage);
    page += QStringLiteral(".SH DESCRIPTION\n") +
            verbatim(strippedOfFiles(QString(rest).remove(QLatin1String(kCliExitStatusHelp))));
    page += QStringLiteral(".SH COMMANDS\n");
    for (const CliCommand* command : cliCommands()) {
        const auto [commandUsage, help] = splitUsage(cliCommandHelp(*command));
        page += QStringLiteral(".SS %1\n").arg(roffText(QLatin1String(command->synopsis)));
        page += verbatim(help);
    }
    page += QStringLiteral(".SH EXIT STATUS\n") + verbatim(QLatin1String(kCliExitStatusHelp));
    page += filesSection();
    page += QStringLiteral(".SH SEE ALSO\n.BR tarvik (1)\n");
    return page;
}

bool write(const QDir& dir, const QString& name, const QString& text) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.toUtf8()) != text.toUtf8().size()) {
        std::fprintf(stderr, "tarvik-man-pages: cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return true;
}

}  // namespace
}  // namespace tarvik

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvik-man-pages OUTPUT_DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path())) {
        return 1;
    }
    const bool ok = tarvik::write(dir, QStringLiteral("tarvik.1"), tarvik::windowPage()) &&
                    tarvik::write(dir, QStringLiteral("tarvik-cli.1"), tarvik::cliPage());
    return ok ? 0 : 1;
}
