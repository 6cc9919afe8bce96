#include "monitor/ui/monitor_sample_row.h"

#include "core/format.h"
#include "core/relative_time.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tarvik {

namespace {

const QColor kAmber{0xF5, 0x9E, 0x0B};

QString oneDecimal(std::optional<double> mbps) {
    return QString::number(mbps.value_or(0), 'f', 1);
}

}  // namespace

QString MonitorSampleRow::describe(const MonitorSample& sample) {
    if (!sample.isMeasured()) {
        return QStringLiteral("Couldn't complete \u2014 ") + sample.error.value_or(QString());
    }
    return oneDecimal(sample.downloadMbps) + QStringLiteral(" / ") + oneDecimal(sample.uploadMbps) +
           QStringLiteral(" Mbps \u00B7 ") + formatMs(sample.pingMs);
}

MonitorSampleRow::MonitorSampleRow(const MonitorSample& sample, const QDateTime& now,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("monitorSampleRow"));
    const bool measured = sample.isMeasured();
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("monitorSampleIcon"));
    icon->setPixmap(tarvikIcon(measured ? Icon::check : Icon::error,
                               measured ? tarvikTheme().primary : kAmber, 18)
                        .pixmap(18, 18));
    icon->setFixedSize(18, 18);
    // Figures fit one line; a failure's reason is shown whole, wrapped, as screen readers get
    // it too: a tooltip reaches neither the keyboard nor the accessibility tree.
    QLabel* text = measured ? new ElidedLabel(describe(sample), 1, this)
                            : textLabel(describe(sample), Tone::muted, TextSize::note, this);
    text->setObjectName(QStringLiteral("monitorSampleText"));
    if (measured) {
        text->setProperty("textSize", QStringLiteral("note"));
        text->setProperty("figure", true);
    }
    text->setAccessibleName(describe(sample));
    auto* when = textLabel(relativeTime(sample.at, now), Tone::muted, TextSize::small, this);
    when->setObjectName(QStringLiteral("monitorSampleTime"));
    when->setWordWrap(false);
    when->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As wide as the widest time, so every row cuts its text at the same place.
    when->setMinimumWidth(when->fontMetrics().horizontalAdvance(QStringLiteral("just now")) + 4);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    // A wrapped reason keeps its icon and time on its first line.
    const Qt::Alignment align = measured ? Qt::AlignVCenter : Qt::AlignTop;
    row->addWidget(icon, 0, align);
    row->addWidget(text, 1, align);
    row->addWidget(when, 0, align);
}

}  // namespace tarvik
