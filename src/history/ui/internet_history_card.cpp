#include "history/ui/internet_history_card.h"

#include "core/relative_time.h"
#include "history/ui/history_card_parts.h"
#include "widgets/choice_chip.h"
#include "widgets/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

QString gradeText(const std::optional<QString>& grade) {
    return QStringLiteral("grade ") + *grade;
}

}  // namespace

InternetHistoryCard::InternetHistoryCard(QList<InternetHistoryEntry> entries, bool expanded,
                                         QWidget* parent)
    : HistoryCard(parent), _entries(std::move(entries)) {
    setObjectName(QStringLiteral("internetHistoryCard"));
    setAccessibleName(QStringLiteral("Internet"));
    const InternetHistoryEntry& latest = _entries.front();
    double bestDl = 0;
    double bestUl = 0;
    for (const InternetHistoryEntry& entry : _entries) {
        bestDl = std::max(bestDl, entry.dlMbps);
        bestUl = std::max(bestUl, entry.ulMbps);
    }
    QVBoxLayout* column = body();
    column->setSpacing(10);
    QToolButton* expand = addCardSummary(
        column, this, QStringLiteral("internet"),
        {.title = QStringLiteral("Internet"),
         .countLine = testCountLine(static_cast<int>(_entries.size()), latest.createdAt),
         .latestDl = latest.dlMbps,
         .bestDl = bestDl,
         .latestUl = latest.ulMbps,
         .bestUl = bestUl,
         .pingMs = latest.pingMs});

    QList<double> oldestFirst;
    for (int i = std::min(static_cast<int>(_entries.size()), kSparklinePoints) - 1; i >= 0; --i) {
        oldestFirst.append(_entries.at(i).dlMbps);
    }
    addDownloadSparkline(column, this, QStringLiteral("internet"), oldestFirst);

    if (latest.grade) {
        auto* chips = new QHBoxLayout;
        chips->addWidget(labelChip(gradeText(latest.grade), "internetGradeChip", false, this));
        chips->addStretch();
        column->addLayout(chips);
    }

    QVBoxLayout* rows = nullptr;
    QWidget* detail = addDetailSection(column, this, QStringLiteral("internet"), &rows);
    setExpandable(expand, detail, rows);

    if (expanded) {
        toggleExpanded();
    }
}

void InternetHistoryCard::onExpanded() {
    if (_built) {
        return;  // the list stays as built; collapsing only hides it
    }
    _built = true;
    rows()->addWidget(horizontalRule(detail()));
    rows()->addSpacing(6);
    const int count = std::min(static_cast<int>(_entries.size()), kMaxRows);
    addInBatches(
        rows(), rows()->count(), count, kFirstRows, kRowsPerTurn,
        [this](int i) {
            const InternetHistoryEntry& entry = _entries.at(i);
            QString subtitle = relativeTime(entry.createdAt);
            if (entry.grade) {
                subtitle += QStringLiteral(" \u2022 ") + gradeText(entry.grade);
            }
            QWidget* row = compactRow(mbpsPair(entry.dlMbps, entry.ulMbps), subtitle,
                                      pingMs(entry.pingMs), detail());
            row->setObjectName(QStringLiteral("internetEntryRow"));
            return row;
        },
        [this] { setRowsComplete(); });
}

}  // namespace tarvik
