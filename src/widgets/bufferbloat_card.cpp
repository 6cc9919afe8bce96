#include "widgets/bufferbloat_card.h"

#include "core/latency_wording.h"
#include "widgets/grade_badge.h"
#include "widgets/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

BufferbloatCard::BufferbloatCard(const LatencyUnderLoadSummary& summary, std::optional<double> rpm,
                                 QWidget* parent)
    : Card(parent) {
    setObjectName(QStringLiteral("bufferbloatCard"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* label =
        textLabel(QStringLiteral("Latency under load"), Tone::muted, TextSize::note, this);
    label->setObjectName(QStringLiteral("bufferbloatLabel"));
    auto* headline = textLabel(bufferbloatHeadline(summary), Tone::normal, TextSize::heading, this);
    headline->setObjectName(QStringLiteral("bufferbloatHeadline"));
    texts->addWidget(label);
    texts->addWidget(headline);
    if (const std::optional<QString> meaning = gradeMeaning(summary.grade)) {
        auto* meaningLabel = textLabel(*meaning, Tone::muted, TextSize::body, this);
        meaningLabel->setObjectName(QStringLiteral("bufferbloatMeaning"));
        texts->addWidget(meaningLabel);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    auto* badge = new QVBoxLayout;
    badge->setSpacing(6);
    badge->addWidget(new GradeBadge(summary.grade, this), 0, Qt::AlignHCenter);
    if (const std::optional<QString> figure = rpmText(rpm)) {
        auto* rpmLabel = textLabel(*figure, Tone::muted, TextSize::small, this);
        rpmLabel->setObjectName(QStringLiteral("rpmFigure"));
        rpmLabel->setProperty("figure", true);
        rpmLabel->setAlignment(Qt::AlignHCenter);
        rpmLabel->setAccessibleName(QStringLiteral("Responsiveness under load: ") + *figure +
                                    QStringLiteral(", round trips per minute"));
        badge->addWidget(rpmLabel, 0, Qt::AlignHCenter);
    }
    badge->addStretch(1);
    row->addLayout(badge);
    row->addLayout(texts, 1);
    body()->addLayout(row);

    const QString breakdown = latencyBreakdown(summary);
    if (!breakdown.isEmpty()) {
        auto* line = textLabel(breakdown, Tone::muted, TextSize::small, this);
        line->setObjectName(QStringLiteral("bufferbloatBreakdown"));
        line->setProperty("figure", true);
        body()->addSpacing(2);
        body()->addWidget(line);
        auto* note = textLabel(latencyBreakdownNote(), Tone::muted, TextSize::small, this);
        note->setObjectName(QStringLiteral("bufferbloatBreakdownNote"));
        body()->addWidget(note);
    }
}

}  // namespace tarvik
