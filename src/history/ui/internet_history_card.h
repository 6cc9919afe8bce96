#pragma once

#include "history/history_store.h"
#include "history/ui/history_card.h"

namespace tarvik {

// The internet results as one card above the peers: latest and best figures, the latest
// bufferbloat grade, a sparkline of recent downloads and, expanded, one row per result with its
// grade. Takes the results newest first; there is at least one.
class InternetHistoryCard : public HistoryCard {
    Q_OBJECT
public:
    // The recent downloads the sparkline draws, and the most rows the expanded list shows.
    static constexpr int kSparklinePoints = 20;
    static constexpr int kMaxRows = 200;

    InternetHistoryCard(QList<InternetHistoryEntry> entries, bool expanded,
                        QWidget* parent = nullptr);

private:
    void onExpanded() override;

    const QList<InternetHistoryEntry> _entries;
    bool _built = false;
};

}  // namespace tarvik
