#include "history/ui/history_card_parts.h"

#include "core/format.h"
#include "core/relative_time.h"
#include "history/ui/stat_column.h"
#include "widgets/choice_chip.h"
#include "widgets/focus_ring.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/sparkline.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tarvik {

namespace {

struct BatchJob {
    QPointer<QWidget> owner;
    QBoxLayout* layout;
    int position;
    int count;
    int batch;
    std::function<QWidget*(int)> make;
    std::function<void()> done;
};

void addBatch(const std::shared_ptr<BatchJob>& job, int from, int size) {
    if (!job->owner) {
        return;
    }
    const int end = std::min(job->count, from + size);
    for (int i = from; i < end; ++i) {
        job->layout->insertWidget(job->position + i, job->make(i));
    }
    if (end < job->count) {
        QTimer::singleShot(0, job->owner, [job, end] { addBatch(job, end, job->batch); });
    } else if (job->done) {
        job->done();
    }
}

}  // namespace

QString testCountLine(int count, const QDateTime& last) {
    return QString::number(count) + QStringLiteral(" test") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" \u2022 last ") +
           relativeTime(last);
}

QString oneDecimal(double value) {
    return QString::number(value, 'f', 1);
}

QString mbpsPair(double download, double upload) {
    return oneDecimal(download) + QStringLiteral(" / ") + oneDecimal(upload) +
           QStringLiteral(" Mbps");
}

QString pingMs(double ms) {
    return formatMs(ms);
}

QString pingLine(double ms) {
    return QStringLiteral("Ping ") + pingMs(ms);
}

namespace {

QToolButton* expandButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setProperty("role", QStringLiteral("titleAction"));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    showFocusRingForKeyboard(button);
    showExpanded(button, false);
    return button;
}

}  // namespace

QToolButton* addCardSummary(QVBoxLayout* column, QWidget* card, const QString& prefix,
                            const CardSummary& summary) {
    auto* title = textLabel(summary.title, Tone::normal, TextSize::heading, card);
    title->setObjectName(prefix + QStringLiteral("Title"));
    auto* subtitle = textLabel(summary.countLine, Tone::muted, TextSize::small, card);
    subtitle->setObjectName(prefix + QStringLiteral("Subtitle"));
    subtitle->setWordWrap(false);
    QToolButton* expand = expandButton(card);
    expand->setObjectName(prefix + QStringLiteral("Expand"));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(title);
    text->addWidget(subtitle);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addLayout(text, 1);
    header->addWidget(expand, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* download =
        new StatColumn(QStringLiteral("Download"), summary.latestDl, summary.bestDl, card);
    download->setObjectName(QStringLiteral("statDownload"));
    auto* upload = new StatColumn(QStringLiteral("Upload"), summary.latestUl, summary.bestUl, card);
    upload->setObjectName(QStringLiteral("statUpload"));
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    stats->addWidget(download, 1);
    stats->addWidget(upload, 1);
    column->addLayout(stats);

    auto* ping = textLabel(pingLine(summary.pingMs), Tone::normal, TextSize::note, card);
    ping->setObjectName(prefix + QStringLiteral("Ping"));
    ping->setWordWrap(false);
    column->addWidget(ping);
    return expand;
}

void addDownloadSparkline(QVBoxLayout* column, QWidget* card, const QString& prefix,
                          const QList<double>& oldestFirst) {
    auto* sparkline = new Sparkline(32, card);
    sparkline->setObjectName(prefix + QStringLiteral("Sparkline"));
    sparkline->setAccessibleName(QStringLiteral("Recent downloads, oldest first"));
    sparkline->setValueFormat([](double mbps) { return formatMbps(mbps); });
    sparkline->setValues(oldestFirst);
    column->addWidget(sparkline);
}

QWidget* addDetailSection(QVBoxLayout* column, QWidget* card, const QString& prefix,
                          QVBoxLayout** rows) {
    auto* detail = new QWidget(card);
    detail->setObjectName(prefix + QStringLiteral("Detail"));
    *rows = new QVBoxLayout(detail);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(0);
    detail->hide();
    column->addWidget(detail);
    return detail;
}

void showExpanded(QToolButton* button, bool expanded) {
    button->setIcon(
        tarvikIcon(expanded ? Icon::expandLess : Icon::expandMore, tarvikTheme().muted, 24));
    const QString tip = expanded ? QStringLiteral("Hide results") : QStringLiteral("Show results");
    button->setToolTip(tip);
    button->setAccessibleName(tip);
}

ChoiceChip* labelChip(const QString& text, const char* name, bool highlighted, QWidget* parent) {
    auto* chip = new ChoiceChip(text, false, parent);
    chip->setObjectName(QString::fromLatin1(name));
    if (highlighted) {
        chip->setInformational();
    } else {
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setCursor(Qt::ArrowCursor);
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return chip;
}

QWidget* compactRow(const QString& title, const QString& subtitle, const QString& trailing,
                    QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("historyRow"));
    auto* titleLabel = textLabel(title, Tone::normal, TextSize::body, row);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    titleLabel->setProperty("figure", true);
    titleLabel->setWordWrap(false);
    auto* subtitleLabel = textLabel(subtitle, Tone::muted, TextSize::small, row);
    subtitleLabel->setObjectName(QStringLiteral("rowSubtitle"));
    subtitleLabel->setWordWrap(false);
    auto* trailingLabel = textLabel(trailing, Tone::muted, TextSize::body, row);
    trailingLabel->setObjectName(QStringLiteral("rowTrailing"));
    trailingLabel->setProperty("figure", true);
    trailingLabel->setWordWrap(false);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->addWidget(titleLabel);
    text->addWidget(subtitleLabel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    layout->addLayout(text, 1);
    layout->addWidget(trailingLabel, 0, Qt::AlignVCenter);
    return row;
}

void addInBatches(QBoxLayout* layout, int position, int count, int firstBatch, int batch,
                  std::function<QWidget*(int)> make, std::function<void()> done) {
    auto job =
        std::make_shared<BatchJob>(BatchJob{layout->parentWidget(), layout, position, count,
                                            std::max(batch, 1), std::move(make), std::move(done)});
    addBatch(job, 0, firstBatch);
}

}  // namespace tarvik
