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
const QColor kRecoveredGreen{0x4A, 0xDE, 0x80};

// How each kind looks: a slowdown and an outage on the red card, the end of an outage on a
// quiet green one.
struct Look {
    Icon icon;
    QColor ink;
    const char* background;
};

Look lookOf(MonitorAlertKind kind) {
    switch (kind) {
        case MonitorAlertKind::outage:
            return {Icon::wifiOff, kAlertRed, "#3B1D1D"};
        case MonitorAlertKind::recovery:
            return {Icon::check, kRecoveredGreen, "#15302A"};
        case MonitorAlertKind::regression:
            break;
    }
    return {Icon::trendingDown, kAlertRed, "#3B1D1D"};
}

QLabel* named(QLabel* label, const char* name) {
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

MonitorAlertCard::MonitorAlertCard(const MonitorAlert& alert, const QDateTime& now, QWidget* parent)
    : Card(parent) {
    setObjectName(QStringLiteral("monitorAlertCard"));
    const Look look = lookOf(alert.kind);
    // The card's own surface, not the theme's: the app's one alert card.
    setStyleSheet(QStringLiteral("QFrame#monitorAlertCard { background: %1; }")
                      .arg(QLatin1String(look.background)));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("monitorAlertIcon"));
    icon->setPixmap(tarvikIcon(look.icon, look.ink, 24).pixmap(24, 24));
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
