#pragma once

#include "history/history_store.h"
#include "widgets/screen.h"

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

    HistoryScreen(const ScreenContext& context, HistoryStore& store, Clipboard& clipboard,
                  QWidget* parent = nullptr);

    bool exporting() const { return _exporting; }

    void onRemoved() override { _removed = true; }
    // Back from a screen on top (a test may have added results): read the history again.
    void onRevealed() override { _refresh(); }

private:
    // What an export ends with: the message and, for a written file, its folder.
    struct ExportOutcome {
        QString message;
        std::optional<QString> folder;
    };

    void _load();
    void _refresh();
    void _exportCsv();
    static ExportOutcome _runExport(HistoryStore& store, Clipboard& clipboard);
    void _finishExport(const ExportOutcome& outcome);
    void _setExporting(bool exporting);
    void _rebuild();
    QWidget* _buildEmpty();
    QWidget* _buildList();

    HistoryStore& _store;
    Clipboard& _clipboard;
    std::optional<QList<PeerSummary>> _summaries;
    QList<InternetHistoryEntry> _internet;
    bool _exporting = false;
    bool _removed = false;
    // Which cards are open, kept across reloads.
    QSet<QString> _expandedPeers;
    bool _internetExpanded = false;
    QToolButton* _exportAction;
    Spinner* _exportSpinner;
};

}  // namespace tarvik
