#include "history/ui/internet_history_card.h"

#include "core/relative_time.h"
#include "history/ui/history_card_parts.h"
#include "history/ui/stat_column.h"
#include "widgets/choice_chip.h"
#include "widgets/labels.h"
#include "widgets/sparkline.h"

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
    : Card(parent), _entries(std::move(entries)) {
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

    auto* title = textLabel(QStringLiteral("Internet"), Tone::normal, TextSize::heading, this);
    title->setObjectName(QStringLiteral("internetTitle"));
    auto* subtitle = textLabel(testCountLine(static_cast<int>(_entries.size()), latest.createdAt),
                               Tone::muted, TextSize::small, this);
    subtitle->setObjectName(QStringLiteral("internetSubtitle"));
    subtitle->setWordWrap(false);
    _expand = expandButton(this);
    _expand->setObjectName(QStringLiteral("internetExpand"));
    connect(_expand, &QToolButton::clicked, this, &InternetHistoryCard::toggleExpanded);
    column->addLayout(cardHeader(title, subtitle, _expand));

    auto* download = new StatColumn(QStringLiteral("Download"), latest.dlMbps, bestDl, this);
    download->setObjectName(QStringLiteral("statDownload"));
    auto* upload = new StatColumn(QStringLiteral("Upload"), latest.ulMbps, bestUl, this);
    upload->setObjectName(QStringLiteral("statUpload"));
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    stats->addWidget(download, 1);
    stats->addWidget(upload, 1);
    column->addLayout(stats);

    auto* ping = textLabel(pingLine(latest.pingMs), Tone::normal, TextSize::note, this);
    ping->setObjectName(QStringLiteral("internetPing"));
    ping->setWordWrap(false);
    column->addWidget(ping);

    QList<double> oldestFirst;
    for (int i = std::min(static_cast<int>(_entries.size()), kSparklinePoints) - 1; i >= 0; --i) {
        oldestFirst.append(_entries.at(i).dlMbps);
    }
    auto* sparkline = new Sparkline(32, this);
    sparkline->setObjectName(QStringLiteral("internetSparkline"));
    sparkline->setValues(oldestFirst);
    column->addWidget(sparkline);

    if (latest.grade) {
        auto* chips = new QHBoxLayout;
        chips->addWidget(labelChip(gradeText(latest.grade), "internetGradeChip", false, this));
        chips->addStretch();
        column->addLayout(chips);
    }

    _detail = new QWidget(this);
    _detail->setObjectName(QStringLiteral("internetDetail"));
    _detailColumn = new QVBoxLayout(_detail);
    _detailColumn->setContentsMargins(0, 0, 0, 0);
    _detailColumn->setSpacing(0);
    _detail->hide();
    column->addWidget(_detail);

    if (expanded) {
        toggleExpanded();
    }
}

void InternetHistoryCard::toggleExpanded() {
    _expanded = !_expanded;
    showExpanded(_expand, _expanded);
    if (_expanded && !_built) {
        _buildRows();
    }
    _detail->setVisible(_expanded);
    emit expandedChanged(_expanded);
}

void InternetHistoryCard::_buildRows() {
    _built = true;
    _detailColumn->addWidget(horizontalRule(_detail));
    _detailColumn->addSpacing(6);
    const int rows = std::min(static_cast<int>(_entries.size()), kMaxRows);
    addInBatches(
        _detailColumn, _detailColumn->count(), rows, kFirstRows, kRowsPerTurn,
        [this](int i) {
            const InternetHistoryEntry& entry = _entries.at(i);
            QString subtitle = relativeTime(entry.createdAt);
            if (entry.grade) {
                subtitle += QStringLiteral(" \u2022 ") + gradeText(entry.grade);
            }
            QWidget* row = compactRow(mbpsPair(entry.dlMbps, entry.ulMbps), subtitle,
                                      pingMs(entry.pingMs), _detail);
            row->setObjectName(QStringLiteral("internetEntryRow"));
            return row;
        },
        [this] { _rowsComplete = true; });
}

}  // namespace tarvik
