#include "monitor/ui/monitor_alert_card.h"

#include "core/relative_time.h"
#include "monitor/monitor_copy.h"
#include "widgets/icons.h"
#include "widgets/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

namespace {

const QColor kAlertRed{0xF8, 0x71, 0x71};

QLabel* named(QLabel* label, const char* name) {
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

MonitorAlertCard::MonitorAlertCard(const MonitorAlert& alert, const QDateTime& now, QWidget* parent)
    : Card(parent) {
    setObjectName(QStringLiteral("monitorAlertCard"));
    // The card's own surface, not the theme's: the one red card of the app.
    setStyleSheet(QStringLiteral("QFrame#monitorAlertCard { background: #3B1D1D; }"));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("monitorAlertIcon"));
    icon->setPixmap(tarvikIcon(Icon::trendingDown, kAlertRed, 24).pixmap(24, 24));
    icon->setAlignment(Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        named(textLabel(monitorAlertTitle(alert), Tone::normal, TextSize::heading, this),
              "monitorAlertTitle"));
    texts->addWidget(named(textLabel(monitorAlertBody(alert), Tone::normal, TextSize::note, this),
                           "monitorAlertBody"));
    texts->addWidget(named(textLabel(QStringLiteral("Raised ") + relativeTime(alert.at, now),
                                     Tone::muted, TextSize::small, this),
                           "monitorAlertRaised"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(icon);
    row->addLayout(texts, 1);
    body()->addLayout(row);
}

}  // namespace tarvik
