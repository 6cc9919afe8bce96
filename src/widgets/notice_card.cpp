#include "widgets/notice_card.h"

#include "widgets/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

NoticeCard::NoticeCard(const QIcon& icon, const QString& title, const QString& body,
                       QWidget* parent)
    : Card(parent) {
    setObjectName(QStringLiteral("noticeCard"));
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("noticeIcon"));
    iconLabel->setPixmap(icon.pixmap(22, 22));
    iconLabel->setAlignment(Qt::AlignTop);

    auto* titleLabel = textLabel(title, Tone::normal, TextSize::heading, this);
    titleLabel->setObjectName(QStringLiteral("noticeTitle"));
    auto* bodyLabel = textLabel(body, Tone::muted, TextSize::note, this);
    bodyLabel->setObjectName(QStringLiteral("noticeBody"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(titleLabel);
    texts->addWidget(bodyLabel);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(iconLabel);
    row->addLayout(texts, 1);
    Card::body()->addLayout(row);
}

}  // namespace tarvik
