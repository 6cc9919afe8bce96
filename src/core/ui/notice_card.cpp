#include "core/ui/notice_card.h"

#include "core/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

NoticeCard::NoticeCard(const QIcon& icon, const QString& title, const QString& body,
                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("noticeCard"));
    setAttribute(Qt::WA_StyledBackground);
    const TarvikTheme& theme = tarvikTheme();
    setStyleSheet(QStringLiteral("#noticeCard { background: %1; border-radius: 12px; }")
                      .arg(theme.surface.name()));

    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("noticeIcon"));
    iconLabel->setPixmap(icon.pixmap(22, 22));
    iconLabel->setAlignment(Qt::AlignTop);

    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("noticeTitle"));
    titleLabel->setWordWrap(true);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;")
                                  .arg(theme.onSurface.name()));

    auto* bodyLabel = new QLabel(body, this);
    bodyLabel->setObjectName(QStringLiteral("noticeBody"));
    bodyLabel->setWordWrap(true);
    bodyLabel->setTextFormat(Qt::PlainText);
    titleLabel->setTextFormat(Qt::PlainText);
    bodyLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(theme.muted.name()));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(titleLabel);
    texts->addWidget(bodyLabel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addWidget(iconLabel);
    row->addLayout(texts, 1);
}

}  // namespace tarvik
