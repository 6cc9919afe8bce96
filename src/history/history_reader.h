#pragma once

#include "history/history_store.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <stdexcept>

namespace tarvik {

// What the history screen shows: the peers, newest activity first, and the internet results.
struct HistoryOverview {
    QList<PeerSummary> peers;
    QList<InternetHistoryEntry> internet;
};

// A read that failed, in the store's words.
class HistoryReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the history file at `path` on a pool thread, through a connection of its own, so that
// a large, slow or locked file never holds up the thread that draws. A read that fails throws
// a HistoryReadError with the store's words to the awaiting caller.
QCoro::Task<HistoryOverview> readHistoryOverview(QString path);
// The newest rows (at most the program's own row limit) of one peer, newest first, by the key
// its summary carries.
QCoro::Task<QList<HistoryEntry>> readPeerEntries(QString path, QString peerKey);

}  // namespace tarvik
