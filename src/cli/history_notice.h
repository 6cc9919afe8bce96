#pragma once

#include "history/history_writer.h"

#include <QString>

namespace tarvik {

// Says once, on stderr, that new rows are not being saved to the history and why: when the file
// cannot take rows at the start, or at the first row it loses. What the rows are to the user is
// given as a noun ("result", "run"), so `serve` and `monitor` say it in their own words.
class HistoryNotice {
public:
    HistoryNotice(HistoryWriter& writer, QString rowNoun);

    // Writes what is still waiting (within the writer's close budget), says how many rows could
    // not be written, and answers every loss since the start.
    HistoryWriter::Losses close();

private:
    static constexpr int kProbeBusyMs = 200;

    void _say(const QString& reason);

    HistoryWriter& _writer;
    const QString _rowNoun;
    bool _said = false;
};

}  // namespace tarvik
