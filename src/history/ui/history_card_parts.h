#pragma once

// Pieces the history screen's cards share: their wording and their small widgets.

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class QBoxLayout;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tarvik {

class ChoiceChip;

// "1 test • last 5m ago", "2 tests • last 3h ago".
QString testCountLine(int count, const QDateTime& last);
// A figure with one decimal: "412.4".
QString oneDecimal(double value);
// "412.4 / 387.6 Mbps".
QString mbpsPair(double download, double upload);
// "Ping 12 ms", "Ping 0.40 ms": a sub-millisecond ping is not 0.
QString pingLine(double ms);
// A ping as every screen shows one: "12 ms", "3.4 ms", "0.40 ms".
QString pingMs(double ms);

// What the top of a history card shows.
struct CardSummary {
    QString title;
    QString countLine;  // testCountLine()
    double latestDl = 0;
    double bestDl = 0;
    double latestUl = 0;
    double bestUl = 0;
    double pingMs = 0;
};

// Adds the top of a history card to `column`, its parts named after `prefix` ("peer": peerTitle,
// peerSubtitle, peerExpand, peerPing): the title over the test count with the expand button at
// the right end, the latest and best download and upload (statDownload, statUpload), and the
// latest ping. Answers the expand button.
QToolButton* addCardSummary(QVBoxLayout* column, QWidget* card, const QString& prefix,
                            const CardSummary& summary);
// Adds a sparkline of downloads, oldest first, named prefix + "Sparkline".
void addDownloadSparkline(QVBoxLayout* column, QWidget* card, const QString& prefix,
                          const QList<double>& oldestFirst);
// Adds the section a card shows while expanded, named prefix + "Detail" and hidden at first;
// its rows go into `*rows`.
QWidget* addDetailSection(QVBoxLayout* column, QWidget* card, const QString& prefix,
                          QVBoxLayout** rows);
// The expand button's chevron: down while collapsed, up while expanded.
void showExpanded(QToolButton* button, bool expanded);
// A chip that only tells something; `highlighted` chips use the secondary colour.
ChoiceChip* labelChip(const QString& text, const char* name, bool highlighted, QWidget* parent);
// One compact result row: the title over the subtitle, and the trailing text at the right end.
QWidget* compactRow(const QString& title, const QString& subtitle, const QString& trailing,
                    QWidget* parent);

// Adds the `count` widgets that `make` builds to `layout`, the first at `position`: `firstBatch`
// of them now, the rest `batch` at a time on later turns of the event loop, so the first frame
// does not wait for widgets below it. `done` runs once all are in; nothing more happens once the
// layout's widget is gone.
void addInBatches(QBoxLayout* layout, int position, int count, int firstBatch, int batch,
                  std::function<QWidget*(int)> make, std::function<void()> done);

}  // namespace tarvik
