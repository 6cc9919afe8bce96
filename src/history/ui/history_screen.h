#pragma once

#include "history/history_store.h"
#include "widgets/screen.h"

#include <QCoroTask>
#include <QSet>

#include <chrono>
#include <optional>

class QToolButton;

namespace tarvik {

class Clipboard;
class Spinner;

// The LAN history grouped by peer, newest activity first, with the internet results as one card
// above the peers. Exports the whole history as CSV and leads to the scheduled monitor. Reads the
// store it is handed and never writes to it.
class HistoryScreen : public Screen {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshMessageDuration{4000};
    static constexpr std::chrono::milliseconds kExportMessageDuration{6000};
    // The cards of the first load built before its first frame, and on each later turn.
    static constexpr int kFirstCards = 6;
    static constexpr int kCardsPerTurn = 8;
    // Peer cards built at first and added by each press of "N more peers": a file made elsewhere
    // may name thousands of peers, and a card each would hold the window up.
    static constexpr int kPeersPerPage = 50;

    HistoryScreen(const ScreenContext& context, HistoryStore& store, Clipboard& clipboard,
                  QWidget* parent = nullptr);

    bool exporting() const { return _exporting; }
    // The history is read and every card of it is built.
    bool listComplete() const { return _summaries.has_value() && _listComplete; }
    // A read of the history is under way (off the thread that draws).
    bool reading() const { return _reading; }

    void onRemoved() override { _removed = true; }
    // Back from a screen on top (a test may have added results): read the history again.
    void onRevealed() override { _refresh(); }
    // New rows were written: read the history again.
    void reload() { _refresh(); }

private:
    // What an export ends with: the message and, for a written file, its folder.
    struct ExportOutcome {
        QString message;
        std::optional<QString> folder;
    };

    enum class Read { first, refresh };

    void _refresh();
    // Reads the history off the thread that draws, then shows it; the newest read wins.
    QCoro::Task<> _read(Read kind);
    void _exportCsv();
    static ExportOutcome _runExport(HistoryStore& store, Clipboard& clipboard);
    void _finishExport(const ExportOutcome& outcome);
    void _setExporting(bool exporting);
    void _rebuild(bool progressive);
    QWidget* _buildEmpty();
    QWidget* _buildReadFailure();
    QWidget* _buildList(bool progressive);

    HistoryStore& _store;
    Clipboard& _clipboard;
    std::optional<QList<PeerSummary>> _summaries;
    std::optional<QString> _readFailure;  // why the first load could not read the history
    int _shownPeers = kPeersPerPage;
    QList<InternetHistoryEntry> _internet;
    bool _exporting = false;
    bool _removed = false;
    bool _listComplete = false;
    int _buildGeneration = 0;
    int _readGeneration = 0;
    bool _reading = false;
    // Which cards are open, kept across reloads.
    QSet<QString> _expandedPeers;
    bool _internetExpanded = false;
    QToolButton* _exportAction;
    Spinner* _exportSpinner;
};

}  // namespace tarvik
