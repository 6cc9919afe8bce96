#pragma once

#include "widgets/card.h"

class QToolButton;
class QVBoxLayout;

namespace tarvik {

// What the history's cards share: a summary with an expand button that opens a section of
// result rows, built in batches so the first frame does not wait for rows below it. A card
// builds its summary with the card parts and hands its button and section over.
class HistoryCard : public Card {
    Q_OBJECT
public:
    // The rows of the expanded list built before the first frame, and on each later turn.
    static constexpr int kFirstRows = 20;
    static constexpr int kRowsPerTurn = 40;

    bool expanded() const { return _expanded; }
    void toggleExpanded();
    // Every row of the expanded list is built.
    bool rowsComplete() const { return _rowsComplete; }

signals:
    void expandedChanged(bool expanded);

protected:
    explicit HistoryCard(QWidget* parent);

    // The summary's expand button and the section it opens, with the column its rows go into.
    void setExpandable(QToolButton* expand, QWidget* detail, QVBoxLayout* rows);
    // Each time the card opens, before its section shows: build what the section lacks.
    virtual void onExpanded() = 0;

    QWidget* detail() const { return _detail; }
    QVBoxLayout* rows() const { return _rows; }
    void setRowsComplete() { _rowsComplete = true; }

private:
    bool _expanded = false;
    bool _rowsComplete = false;
    QToolButton* _expand = nullptr;
    QWidget* _detail = nullptr;
    QVBoxLayout* _rows = nullptr;
};

}  // namespace tarvik
