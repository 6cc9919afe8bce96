#include "history/ui/history_card.h"

#include "history/ui/history_card_parts.h"

#include <QToolButton>

namespace tarvik {

HistoryCard::HistoryCard(QWidget* parent) : Card(parent) {}

void HistoryCard::setExpandable(QToolButton* expand, QWidget* detail, QVBoxLayout* rows) {
    _expand = expand;
    _detail = detail;
    _rows = rows;
    connect(_expand, &QToolButton::clicked, this, &HistoryCard::toggleExpanded);
}

void HistoryCard::toggleExpanded() {
    _expanded = !_expanded;
    showExpanded(_expand, _expanded);
    if (_expanded) {
        onExpanded();
    }
    _detail->setVisible(_expanded);
    emit expandedChanged(_expanded);
}

}  // namespace tarvik
