#pragma once

#include "history/history_store.h"
#include "history/ui/history_card.h"

#include <QCoroTask>

#include <optional>

namespace tarvik {

// A card's title: the peer's newest name, with its address for a browser or where another card
// reads the same ("Browser on Linux · 192.168.1.23").
QString peerCardTitle(const PeerSummary& summary);

// One peer of the history: its latest and best figures, ping, the same-device note, a sparkline
// of recent downloads and its chips; expanded, the peer's results among the newest the store
// keeps, read once on the first expansion (off the thread that draws).
class PeerCard : public HistoryCard {
    Q_OBJECT
public:
    PeerCard(PeerSummary summary, HistoryStore& store, bool expanded, QWidget* parent = nullptr);

private:
    void onExpanded() override;
    QCoro::Task<> _loadEntries();
    void _buildExpandedDetail();

    const PeerSummary _summary;
    HistoryStore& _store;
    bool _loadStarted = false;
    bool _built = false;
    std::optional<QList<HistoryEntry>> _entries;
};

}  // namespace tarvik
