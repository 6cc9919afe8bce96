#include "history/ui/peer_card.h"

#include "core/relative_time.h"
#include "history/history_log.h"
#include "history/history_reader.h"
#include "history/ui/history_card_parts.h"
#include "widgets/choice_chip.h"
#include "widgets/labels.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

PeerCard::PeerCard(PeerSummary summary, HistoryStore& store, bool expanded, QWidget* parent)
    : Card(parent), _summary(std::move(summary)), _store(store) {
    setObjectName(QStringLiteral("peerCard"));
    setAccessibleName(_summary.peerName);
    const HistoryEntry& latest = _summary.latest;
    QVBoxLayout* column = body();
    column->setSpacing(10);
    _expand = addCardSummary(column, this, QStringLiteral("peer"),
                             {.title = _summary.peerName,
                              .countLine = testCountLine(_summary.testCount, latest.createdAt),
                              .latestDl = latest.dlMbps,
                              .bestDl = _summary.bestDl,
                              .latestUl = latest.ulMbps,
                              .bestUl = _summary.bestUl,
                              .pingMs = latest.pingMs});
    connect(_expand, &QToolButton::clicked, this, &PeerCard::toggleExpanded);

    if (latest.sameHost) {
        auto* note = textLabel(
            QStringLiteral("This measured the software path inside this device, not your "
                           "network. Run Tarvik on a second device and test against that for a "
                           "real LAN figure."),
            Tone::muted, TextSize::small, this);
        note->setObjectName(QStringLiteral("peerSameHostNote"));
        column->addWidget(note);
    }

    QList<double> oldestFirst = _summary.recentDl;
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    addDownloadSparkline(column, this, QStringLiteral("peer"), oldestFirst);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addWidget(labelChip(latest.peerKind, "peerKindChip", false, this));
    chips->addWidget(labelChip(latest.direction == QLatin1String("sent")
                                   ? QStringLiteral("sent")
                                   : QStringLiteral("received"),
                               "peerDirectionChip", false, this));
    if (latest.sameHost) {
        chips->addWidget(
            labelChip(QStringLiteral("same device"), "peerSameDeviceChip", true, this));
    }
    chips->addStretch();
    column->addLayout(chips);

    _detail = addDetailSection(column, this, QStringLiteral("peer"), &_detailColumn);

    if (expanded) {
        toggleExpanded();
    }
}

void PeerCard::toggleExpanded() {
    _expanded = !_expanded;
    showExpanded(_expand, _expanded);
    if (_expanded && !_loadStarted) {
        _loadStarted = true;
        _loadEntries();  // the spinner shows until the rows are in
    }
    _buildExpandedDetail();
    emit expandedChanged(_expanded);
}

QCoro::Task<> PeerCard::_loadEntries() {
    const QPointer<PeerCard> self(this);
    QList<HistoryEntry> mine;
    try {
        mine = co_await readPeerEntries(_store.path(), _summary.peerName);
    } catch (const std::exception& e) {
        qCDebug(historyLog).noquote() << "PeerCard: history read failed:" << e.what();
    }
    if (!self) {
        co_return;  // the card went while its rows were read
    }
    _entries = std::move(mine);
    _buildExpandedDetail();
}

void PeerCard::_buildExpandedDetail() {
    _detail->setVisible(_expanded);
    if (!_expanded || _built) {
        return;
    }
    while (QLayoutItem* item = _detailColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!_entries) {
        auto* spinner = new Spinner(24, tarvikTheme().primary, _detail);
        spinner->setObjectName(QStringLiteral("peerEntriesLoading"));
        _detailColumn->addWidget(spinner, 0, Qt::AlignHCenter);
        spinner->show();  // in this frame, not once the event loop has run the read
        return;
    }
    _detailColumn->addWidget(horizontalRule(_detail));
    _detailColumn->addSpacing(6);
    addInBatches(
        _detailColumn, _detailColumn->count(), static_cast<int>(_entries->size()), kFirstRows,
        kRowsPerTurn,
        [this](int i) {
            const HistoryEntry& entry = _entries->at(i);
            QString subtitle =
                entry.direction + QStringLiteral(" \u2022 ") + relativeTime(entry.createdAt);
            if (entry.sameHost) {
                subtitle += QStringLiteral(" \u2022 same device");
            }
            QWidget* row = compactRow(mbpsPair(entry.dlMbps, entry.ulMbps), subtitle,
                                      pingMs(entry.pingMs), _detail);
            row->setObjectName(QStringLiteral("peerEntryRow"));
            return row;
        },
        [this] { _rowsComplete = true; });
    // The finished list stays as built; collapsing only hides it.
    _built = true;
}

}  // namespace tarvik
