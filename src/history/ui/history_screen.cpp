#include "history/ui/history_screen.h"

#include "history/history_export.h"
#include "history/history_log.h"
#include "history/history_reader.h"
#include "history/ui/history_card_parts.h"
#include "history/ui/internet_history_card.h"
#include "history/ui/peer_card.h"
#include "widgets/action_button.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tarvik {

namespace {

QToolButton* titleAction(const char* name, Icon icon, const QString& tip) {
    auto* action = new QToolButton;
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("role", QStringLiteral("titleAction"));
    QIcon shown = tarvikIcon(icon, tarvikTheme().titleBarText, 24);
    // An action this build cannot do yet is drawn dim, not like the live ones beside it.
    shown.addPixmap(tarvikIcon(icon, QColor(0x3B, 0x4A, 0x63), 24).pixmap(QSize(24, 24)),
                    QIcon::Disabled);
    action->setIcon(shown);
    action->setIconSize(QSize(24, 24));
    action->setFixedSize(40, 40);
    action->setToolTip(tip);
    action->setAccessibleName(tip);
    action->setCursor(Qt::PointingHandCursor);
    showFocusRingForKeyboard(action);
    return action;
}

QString resultCount(qsizetype n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" result") : QStringLiteral(" results"));
}

}  // namespace

HistoryScreen::HistoryScreen(const ScreenContext& context, HistoryStore& store,
                             Clipboard& clipboard, QWidget* parent)
    : Screen(context, QStringLiteral("History"), parent), _store(store), _clipboard(clipboard) {
    setObjectName(QStringLiteral("historyScreen"));

    auto* schedule =
        titleAction("historySchedule", Icon::schedule, QStringLiteral("Scheduled monitoring"));
    schedule->setEnabled(navigator().canOpen(Destination::schedule));
    connect(schedule, &QToolButton::clicked, this,
            [this] { navigator().open(Destination::schedule); });
    // The desktop form of pulling the list down.
    auto* refresh = titleAction("historyRefresh", Icon::refresh, QStringLiteral("Refresh"));
    connect(refresh, &QToolButton::clicked, this, &HistoryScreen::_refresh);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &HistoryScreen::_refresh);
    }
    _exportAction = titleAction("historyExport", Icon::download, QStringLiteral("Export as CSV"));
    connect(_exportAction, &QToolButton::clicked, this, &HistoryScreen::_exportCsv);
    _exportSpinner = new Spinner(20, tarvikTheme().titleBarText);
    _exportSpinner->setObjectName(QStringLiteral("historyExportSpinner"));
    auto* exportSlot = new QWidget;
    exportSlot->setFixedSize(40, 40);
    auto* slotLayout = new QHBoxLayout(exportSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(_exportAction, 0, Qt::AlignCenter);
    slotLayout->addWidget(_exportSpinner, 0, Qt::AlignCenter);
    _exportSpinner->hide();
    // What each action adds to its name, for readers (the tooltips only repeat the names).
    schedule->setAccessibleDescription(QStringLiteral("Opens the scheduled monitor"));
    refresh->setAccessibleDescription(QStringLiteral("Reads the history again (F5)"));
    _exportAction->setAccessibleDescription(QStringLiteral("Saves every result to a CSV file"));
    titleBar()->addAction(schedule);
    titleBar()->addAction(refresh);
    titleBar()->addAction(exportSlot);

    _rebuild(false);
    _read(Read::first);  // the spinner shows until the history is in
}

void HistoryScreen::_refresh() {
    _read(Read::refresh);
}

QCoro::Task<> HistoryScreen::_read(Read kind) {
    const QPointer<HistoryScreen> self(this);
    const int generation = ++_readGeneration;
    _reading = true;
    std::optional<HistoryOverview> overview;
    QString failure;
    try {
        overview = co_await readHistoryOverview(_store.path());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || generation != _readGeneration) {
        co_return;  // the screen went, or a later read replaces this one
    }
    _reading = false;
    if (overview) {
        _summaries = std::move(overview->peers);
        _internet = std::move(overview->internet);
        _readFailure.reset();
    } else if (kind == Read::first) {
        qCDebug(historyLog).noquote() << "HistoryScreen: history read failed:" << failure;
        _internet.clear();
        _summaries = QList<PeerSummary>{};
        _readFailure = failure;
    } else {
        qCDebug(historyLog).noquote() << "HistoryScreen: history refresh failed:" << failure;
        if (!_removed) {
            SnackBar::show(this, QStringLiteral("Couldn't refresh history."),
                           kRefreshMessageDuration);
        }
        co_return;
    }
    // The first load builds the cards of the first frame now and the rest on later turns; a
    // refresh builds all at once, so the scroll position the body keeps still exists.
    _rebuild(kind == Read::first);
}

void HistoryScreen::_exportCsv() {
    if (_exporting) {
        return;
    }
    _setExporting(true);
    // The export runs from the event loop so the spinner shows, and it finishes even when the
    // screen has gone meanwhile; only the message needs the screen.
    QPointer<HistoryScreen> self(this);
    HistoryStore* store = &_store;
    Clipboard* clipboard = &_clipboard;
    QTimer::singleShot(0, QCoreApplication::instance(), [self, store, clipboard] {
        const ExportOutcome outcome = _runExport(*store, *clipboard);
        if (self && !self->_removed) {
            self->_finishExport(outcome);
        }
    });
}

HistoryScreen::ExportOutcome HistoryScreen::_runExport(HistoryStore& store, Clipboard& clipboard) {
    try {
        const QList<HistoryEntry> lan = store.allEntries(HistoryStore::kMaxRows);
        const QList<InternetHistoryEntry> internet = store.internetEntries();
        if (lan.isEmpty() && internet.isEmpty()) {
            return {QStringLiteral("No results to export yet."), std::nullopt};
        }
        const QString count = resultCount(lan.size() + internet.size());
        const CsvExportResult result =
            deliverCsv(toCsv(lan, internet), QDateTime::currentDateTime(), clipboard);
        if (result.delivery == CsvDelivery::clipboard || !result.path) {
            return {QStringLiteral("Copied ") + count + QStringLiteral(" as CSV to the clipboard."),
                    std::nullopt};
        }
        return {QStringLiteral("Saved ") + count + QStringLiteral(" to ") + *result.path,
                QFileInfo(*result.path).absolutePath()};
    } catch (const std::exception& e) {
        qCDebug(historyLog).noquote() << "HistoryScreen: export failed:" << e.what();
        return {QStringLiteral("Couldn't export history."), std::nullopt};
    }
}

void HistoryScreen::_finishExport(const ExportOutcome& outcome) {
    _setExporting(false);
    SnackBar::Action openFolder;
    if (outcome.folder) {
        openFolder = {QStringLiteral("Open folder"), [folder = *outcome.folder] {
                          QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
                      }};
    }
    SnackBar::show(this, outcome.message, kExportMessageDuration, std::move(openFolder));
}

void HistoryScreen::_setExporting(bool exporting) {
    _exporting = exporting;
    _exportAction->setEnabled(!exporting);
    _exportAction->setVisible(!exporting);
    _exportSpinner->setVisible(exporting);
}

void HistoryScreen::_rebuild(bool progressive) {
    if (!_summaries) {
        QVBoxLayout* column = nullptr;
        QWidget* content = newBody(&column);
        auto* spinner = new Spinner(36, tarvikTheme().primary, content);
        spinner->setObjectName(QStringLiteral("historyLoading"));
        column->addStretch();
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addStretch();
        setBody(content);
        return;
    }
    if (_summaries->isEmpty() && _internet.isEmpty()) {
        _listComplete = true;
        setBody(_readFailure ? _buildReadFailure() : _buildEmpty());
    } else {
        setBody(_buildList(progressive));
    }
}

QWidget* HistoryScreen::_buildEmpty() {
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    content->setObjectName(QStringLiteral("historyEmptyBody"));
    column->addSpacing(120);
    auto* text = textLabel(QStringLiteral("No tests yet. Run one from the home screen."),
                           Tone::muted, TextSize::body, content);
    text->setObjectName(QStringLiteral("historyEmpty"));
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addStretch();
    return content;
}

QWidget* HistoryScreen::_buildReadFailure() {
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    content->setObjectName(QStringLiteral("historyReadFailureBody"));
    column->addSpacing(120);
    auto* text = textLabel(QStringLiteral("Couldn't read the history file %1: %2")
                               .arg(QDir::toNativeSeparators(_store.path()), *_readFailure),
                           Tone::muted, TextSize::body, content);
    text->setObjectName(QStringLiteral("historyReadFailure"));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addStretch();
    return content;
}

QWidget* HistoryScreen::_buildList(bool progressive) {
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    content->setObjectName(QStringLiteral("historyList"));
    column->addSpacing(64);
    column->addStretch();
    const int internetCards = _internet.isEmpty() ? 0 : 1;
    const int peers = static_cast<int>(std::min<qsizetype>(_summaries->size(), _shownPeers));
    const int count = internetCards + peers;
    if (const qsizetype more = _summaries->size() - peers; more > 0) {
        // Placed first: the cards go in above it.
        auto* button =
            new ActionButton(QStringLiteral("%1 more %2")
                                 .arg(more)
                                 .arg(more == 1 ? QStringLiteral("peer") : QStringLiteral("peers")),
                             ButtonKind::text, content);
        button->setObjectName(QStringLiteral("historyMorePeers"));
        connect(button, &QPushButton::clicked, this, [this] {
            _shownPeers += kPeersPerPage;
            _rebuild(false);
        });
        column->insertWidget(0, button, 0, Qt::AlignHCenter);
    }
    _listComplete = false;
    // Later turns build from what was read now, even if a reload has replaced it meanwhile.
    const int generation = ++_buildGeneration;
    addInBatches(
        column, 0, count, progressive ? kFirstCards : count, kCardsPerTurn,
        [this, content, internetCards, internet = _internet,
         summaries = *_summaries](int i) -> QWidget* {
            if (i < internetCards) {
                auto* card = new InternetHistoryCard(internet, _internetExpanded, content);
                connect(card, &InternetHistoryCard::expandedChanged, this,
                        [this](bool expanded) { _internetExpanded = expanded; });
                return card;
            }
            const PeerSummary& summary = summaries.at(i - internetCards);
            auto* card =
                new PeerCard(summary, _store, _expandedPeers.contains(summary.peerKey), content);
            connect(card, &PeerCard::expandedChanged, this,
                    [this, name = summary.peerKey](bool expanded) {
                        if (expanded) {
                            _expandedPeers.insert(name);
                        } else {
                            _expandedPeers.remove(name);
                        }
                    });
            return card;
        },
        [this, generation] { _listComplete = generation == _buildGeneration; });
    return content;
}

}  // namespace tarvik
