#pragma once

#include "history/history_store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tarvik {

class Clipboard;

enum class CsvDelivery { file, clipboard };

struct CsvExportResult {
    CsvDelivery delivery = CsvDelivery::file;
    std::optional<QString> path;  // the written file; none for the clipboard
};

// The whole history as CSV: LAN and internet rows newest first, CR LF line ends.
QString toCsv(const QList<HistoryEntry>& lan, const QList<InternetHistoryEntry>& internet);
// Guards a text cell against being run as a spreadsheet formula.
QString csvSafeText(const QString& text);
// Quotes a cell when it needs quoting.
QString csvField(const QString& text);
// "tarvik-history-YYYYMMDD-HHMMSS.csv" of the UTC time.
QString csvFileName(const QDateTime& time);

using DirectoryExists = std::function<bool(const QString&)>;
// The user's Downloads folder, else home, else none.
std::optional<QString> defaultExportDirectory(const QHash<QString, QString>& environment,
                                              bool isWindows = false,
                                              const DirectoryExists& directoryExists = {});
std::optional<QString> defaultExportDirectory();

// Writes the text as UTF-8 to directory/fileName, replacing a file there. Written to a
// temporary file first and renamed into place, so a failed write never leaves half a file.
// Answers the path; throws on failure.
QString writeCsv(const QString& directory, const QString& fileName, const QString& csv);

// Writes the CSV into the export directory, or puts it on the clipboard when that fails.
// Throws only when the clipboard fails too.
CsvExportResult deliverCsv(const QString& csv, const QDateTime& now, Clipboard& clipboard);

}  // namespace tarvik
