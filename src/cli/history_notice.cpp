#include "cli/history_notice.h"

#include "cli/terminal_text.h"
#include "history/history_store.h"

#include <QDateTime>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

namespace tarvik {

HistoryNotice::HistoryNotice(HistoryWriter& writer, QString rowNoun)
    : _writer(writer), _rowNoun(std::move(rowNoun)) {
    QObject::connect(&writer, &HistoryWriter::lost, &writer,
                     [this](const QString& reason) { _say(reason); });
    HistoryStore probe(writer.path(), &QDateTime::currentMSecsSinceEpoch, kProbeBusyMs);
    try {
        probe.checkWritable();
    } catch (const SQLite::Exception& error) {
        const int code = error.getErrorCode() & 0xff;
        if (code != SQLITE_BUSY && code != SQLITE_LOCKED) {  // busy is another writer's turn
            _say(QString::fromUtf8(error.what()));
        }
    } catch (const std::exception& error) {
        _say(QString::fromUtf8(error.what()));
    }
}

HistoryWriter::Losses HistoryNotice::close() {
    const HistoryWriter::Losses losses = _writer.close();
    if (losses.count > 0) {
        printLine(QStringLiteral("tarvik-cli: %1 %2%3 could not be written to the history (%4)")
                      .arg(losses.count)
                      .arg(_rowNoun, losses.count == 1 ? QString() : QStringLiteral("s"),
                           terminalSafe(losses.reason)),
                  stderr);
    }
    return losses;
}

void HistoryNotice::_say(const QString& reason) {
    if (_said) {
        return;
    }
    _said = true;
    printLine(QStringLiteral("tarvik-cli: %1s are not being saved to the history (%2): %3")
                  .arg(_rowNoun, terminalSafe(_writer.path()), terminalSafe(reason)),
              stderr);
}

}  // namespace tarvik
