#pragma once

#include "history/history_store.h"
#include "widgets/card.h"

#include <QCoroTask>

#include <optional>

class QToolButton;
class QVBoxLayout;

namespace tarvik {

// One peer of the history: its latest and best figures, ping, the same-device note, a sparkline
// of recent downloads and its chips; expanded, the peer's results among the newest the store
// keeps, read once on the first expansion (off the thread that draws).
class PeerCard : public Card {
    Q_OBJECT
public:
    // The rows of the expanded list built before the first frame, and on each later turn.
    static constexpr int kFirstRows = 20;
    static constexpr int kRowsPerTurn = 40;

    PeerCard(PeerSummary summary, HistoryStore& store, bool expanded, QWidget* parent = nullptr);

    bool expanded() const { return _expanded; }
    void toggleExpanded();
    // The peer's results are read and every row of them is built.
    bool rowsComplete() const { return _rowsComplete; }

signals:
    void expandedChanged(bool expanded);

private:
    QCoro::Task<> _loadEntries();
    void _buildExpandedDetail();

    const PeerSummary _summary;
    HistoryStore& _store;
    bool _expanded = false;
    bool _loadStarted = false;
    bool _built = false;
    bool _rowsComplete = false;
    std::optional<QList<HistoryEntry>> _entries;
    QToolButton* _expand;
    QWidget* _detail;
    QVBoxLayout* _detailColumn;
};

}  // namespace tarvik
