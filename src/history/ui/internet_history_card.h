#pragma once

#include "history/history_store.h"
#include "widgets/card.h"

class QToolButton;
class QVBoxLayout;

namespace tarvik {

// The internet results as one card above the peers: latest and best figures, the latest
// bufferbloat grade, a sparkline of recent downloads and, expanded, one row per result with its
// grade. Takes the results newest first; there is at least one.
class InternetHistoryCard : public Card {
    Q_OBJECT
public:
    // The recent downloads the sparkline draws, and the most rows the expanded list shows.
    static constexpr int kSparklinePoints = 20;
    static constexpr int kMaxRows = 200;
    // The rows of the expanded list built before the first frame, and on each later turn.
    static constexpr int kFirstRows = 20;
    static constexpr int kRowsPerTurn = 40;

    InternetHistoryCard(QList<InternetHistoryEntry> entries, bool expanded,
                        QWidget* parent = nullptr);

    bool expanded() const { return _expanded; }
    void toggleExpanded();
    // Every row of the expanded list is built.
    bool rowsComplete() const { return _rowsComplete; }

signals:
    void expandedChanged(bool expanded);

private:
    void _buildRows();

    const QList<InternetHistoryEntry> _entries;
    bool _expanded = false;
    bool _built = false;
    bool _rowsComplete = false;
    QToolButton* _expand;
    QWidget* _detail;
    QVBoxLayout* _detailColumn;
};

}  // namespace tarvik
