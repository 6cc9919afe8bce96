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

QString peerCardTitle(const PeerSummary& summary) {
    // A browser is known only by its address; a device by its name, and by its address too when
    // another card goes by the same name.
    const bool browser = summary.latest.peerKind == QLatin1String("browser");
    const std::optional<QString>& address = summary.latest.peerAddress;
    if (address && !address->isEmpty() && (browser || summary.nameShared)) {
        return summary.peerName + QStringLiteral(" \u00b7 ") + *address;
    }
    return summary.peerName;
}

namespace {

// What a chip's word means, on hover and for screen readers.
ChoiceChip* explained(ChoiceChip* chip, const QString& meaning) {
    chip->setToolTip(meaning);
    chip->setAccessibleDescription(meaning);
    return chip;
}

QString peerKindExplanation(const QString& kind) {
    if (kind == QLatin1String("browser")) {
        return QStringLiteral(
            "Browser: the test ran in a web browser on the page this "
            "device\u2019s server shows.");
    }
    if (kind == QLatin1String("app")) {
        return QStringLiteral("App: the other end was Tarvik (the app or tarvik-cli).");
    }
    return QStringLiteral("What ran the test at the other end, as it called itself.");
}

}  // namespace

PeerCard::PeerCard(PeerSummary summary, HistoryStore& store, bool expanded, QWidget* parent)
    : HistoryCard(parent), _summary(std::move(summary)), _store(store) {
    setObjectName(QStringLiteral("peerCard"));
    setAccessibleName(peerCardTitle(_summary));
    const HistoryEntry& latest = _summary.latest;
    QVBoxLayout* column = body();
    column->setSpacing(10);
    QToolButton* expand =
        addCardSummary(column, this, QStringLiteral("peer"),
                       {.title = peerCardTitle(_summary),
                        .countLine = testCountLine(_summary.testCount, latest.createdAt),
                        .latestDl = latest.dlMbps,
                        .bestDl = _summary.bestDl,
                        .latestUl = latest.ulMbps,
                        .bestUl = _summary.bestUl,
                        .pingMs = latest.pingMs});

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
    const bool sent = latest.direction == QLatin1String("sent");
    chips->addWidget(explained(labelChip(latest.peerKind, "peerKindChip", false, this),
                               peerKindExplanation(latest.peerKind)));
    chips->addWidget(explained(
        labelChip(sent ? QStringLiteral("sent") : QStringLiteral("received"), "peerDirectionChip",
                  false, this),
        sent ? QStringLiteral("Sent: this device ran the test against that server.")
             : QStringLiteral("Received: that device ran the test against this device\u2019s "
                              "server, which recorded the result it sent.")));
    if (latest.sameHost) {
        chips->addWidget(
            labelChip(QStringLiteral("same device"), "peerSameDeviceChip", true, this));
    }
    if (latest.grade) {
        // The newest run's latency under load; older rows and posted ones have none.
        chips->addWidget(
            labelChip(QStringLiteral("grade ") + *latest.grade, "peerGradeChip", false, this));
    }
    chips->addStretch();
    column->addLayout(chips);

    QVBoxLayout* rows = nullptr;
    QWidget* detail = addDetailSection(column, this, QStringLiteral("peer"), &rows);
    setExpandable(expand, detail, rows);

    if (expanded) {
        toggleExpanded();
    }
}

void PeerCard::onExpanded() {
    if (!_loadStarted) {
        _loadStarted = true;
        _loadEntries();  // the spinner shows until the rows are in
    }
    _buildExpandedDetail();
}

QCoro::Task<> PeerCard::_loadEntries() {
    const QPointer<PeerCard> self(this);
    QList<HistoryEntry> mine;
    try {
        mine = co_await readPeerEntries(_store.path(), _summary.peerKey);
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
    if (!expanded() || _built) {
        return;  // built on the next expansion; the finished list stays as built
    }
    while (QLayoutItem* item = rows()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!_entries) {
        auto* spinner = new Spinner(24, tarvikTheme().primary, detail());
        spinner->setObjectName(QStringLiteral("peerEntriesLoading"));
        rows()->addWidget(spinner, 0, Qt::AlignHCenter);
        spinner->show();  // in this frame, not once the event loop has run the read
        return;
    }
    rows()->addWidget(horizontalRule(detail()));
    rows()->addSpacing(6);
    addInBatches(
        rows(), rows()->count(), static_cast<int>(_entries->size()), kFirstRows, kRowsPerTurn,
        [this](int i) {
            const HistoryEntry& entry = _entries->at(i);
            QString subtitle =
                entry.direction + QStringLiteral(" \u2022 ") + relativeTime(entry.createdAt);
            if (entry.sameHost) {
                subtitle += QStringLiteral(" \u2022 same device");
            }
            if (entry.grade) {
                subtitle += QStringLiteral(" \u2022 grade ") + *entry.grade;
            }
            QWidget* row = compactRow(mbpsPair(entry.dlMbps, entry.ulMbps), subtitle,
                                      pingMs(entry.pingMs), detail());
            row->setObjectName(QStringLiteral("peerEntryRow"));
            return row;
        },
        [this] { setRowsComplete(); });
    _built = true;
}

}  // namespace tarvik
