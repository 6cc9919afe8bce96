#include "internet/ui/details_card.h"

#include "core/format.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

namespace {

QString runTime(std::chrono::microseconds elapsed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

}  // namespace

QStringList DetailsCard::lines(const InternetTestResult& result,
                               const std::optional<QString>& networkId,
                               const QString& networkType) {
    QStringList out{QStringLiteral("Run time: ") + runTime(result.elapsed)};
    const std::optional<CfL4Info>& down = result.edgeDownload;
    const std::optional<CfL4Info>& up = result.edgeUpload;
    if (down && down->minRtt) {
        out << QStringLiteral("Edge min RTT (download): ") + formatMs(down->minRtt);
    }
    if (up && up->minRtt) {
        out << QStringLiteral("Edge min RTT (upload): ") + formatMs(up->minRtt);
    }
    if (down && down->lost) {
        out << QStringLiteral("Edge-reported lost packets (download): ") +
                   QString::number(*down->lost);
    }
    if (up && up->retrans) {
        out << QStringLiteral("Edge-reported retransmits (upload): ") +
                   QString::number(*up->retrans);
    }
    if (result.uploadAccounting) {
        out << QStringLiteral("Upload accounting (ours \u00F7 Cloudflare's): ") +
                   QString::number(*result.uploadAccounting, 'f', 3);
    }
    if (networkId) {
        out << QStringLiteral("Network match key: ") + *networkId;
    }
    out << QStringLiteral("Connection type: ") + networkType;
    return out;
}

DetailsCard::DetailsCard(const InternetTestResult& result, const std::optional<QString>& networkId,
                         const QString& networkType, bool expanded, QWidget* parent)
    : Card(parent), _expanded(expanded) {
    setObjectName(QStringLiteral("detailsCard"));
    body()->setContentsMargins(0, 0, 0, 0);
    body()->setSpacing(0);

    auto* header = new Card(this);
    header->setObjectName(QStringLiteral("detailsToggle"));
    header->setClickable(true);
    header->setAccessibleName(QStringLiteral("Measurement details"));
    auto* title =
        textLabel(QStringLiteral("Measurement details"), Tone::normal, TextSize::heading, header);
    title->setObjectName(QStringLiteral("detailsTitle"));
    _chevron = new QLabel(header);
    _chevron->setObjectName(QStringLiteral("detailsChevron"));
    auto* row = new QHBoxLayout;
    row->addWidget(title, 1);
    row->addWidget(_chevron);
    header->body()->addLayout(row);
    connect(header, &Card::clicked, this, &DetailsCard::_toggle);

    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("detailsContent"));
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(16, 0, 16, 14);
    column->setSpacing(6);
    for (const QString& line : lines(result, networkId, networkType)) {
        auto* label = textLabel(line, Tone::normal, TextSize::small, _content);
        label->setObjectName(QStringLiteral("detailsLine"));
        label->setProperty("figure", true);
        column->addWidget(label);
    }
    auto* note = textLabel(
        QStringLiteral("Edge figures are Cloudflare's own view of the connection, not our "
                       "measurement. The accounting ratio compares the bytes we counted against "
                       "the bytes Cloudflare says it received."),
        Tone::muted, TextSize::small, _content);
    note->setObjectName(QStringLiteral("detailsNote"));
    column->addSpacing(4);
    column->addWidget(note);

    body()->addWidget(header);
    body()->addWidget(_content);
    _show();
}

void DetailsCard::_toggle() {
    _expanded = !_expanded;
    _show();
    emit toggled(_expanded);
}

void DetailsCard::_show() {
    _content->setVisible(_expanded);
    _chevron->setPixmap(
        tarvikIcon(_expanded ? Icon::expandLess : Icon::expandMore, tarvikTheme().muted, 24)
            .pixmap(24, 24));
}

}  // namespace tarvik
