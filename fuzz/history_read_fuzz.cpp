// The history file: a file made elsewhere or damaged (a copy, a restore, a disk error) is read
// or refused with an error, never a crash, and what is read stays within the screen's limits.
#include "fuzz_support.h"

#include "history/history_store.h"

#include <QFile>
#include <QTemporaryDir>

using namespace tarvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.db"));
    QFile::remove(path + QStringLiteral("-journal"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fuzz::fail("the temporary history file cannot be written");
        }
        file.write(fuzz::bytesOf(data, size));
    }
    HistoryStore store(
        path, [] { return qint64(1'700'000'000'000); }, 0);
    try {
        const QList<PeerSummary> peers = store.peerSummaries();
        if (peers.size() > HistoryStore::kMaxPeers) {
            fuzz::fail("more peers read than the screen's limit");
        }
        for (const PeerSummary& peer : peers) {
            if (peer.recentDl.isEmpty() || peer.testCount < peer.recentDl.size()) {
                fuzz::fail("a peer's recent figures do not match its count");
            }
        }
        if (store.internetEntries().size() > HistoryStore::kMaxRows ||
            store.allEntries().size() > HistoryStore::kMaxRows) {
            fuzz::fail("more rows read than the program keeps");
        }
    } catch (const std::exception&) {
        // Refused with its reason: what the screen then says.
    }
    return 0;
}
