#include "widgets/icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace tarvik {

namespace {

const QString kIconFamily = QStringLiteral("Material Icons");

// The font draws an icon from its name through a ligature.
QString ligature(Icon icon) {
    switch (icon) {
        case Icon::back:
            return QStringLiteral("arrow_back");
        case Icon::chevronRight:
            return QStringLiteral("chevron_right");
        case Icon::check:
            return QStringLiteral("check");
        case Icon::server:
            return QStringLiteral("dns");
        case Icon::wifiOff:
            return QStringLiteral("wifi_off");
        case Icon::wifiSearch:
            return QStringLiteral("wifi_tethering");
        case Icon::speed:
            return QStringLiteral("speed");
        case Icon::internet:
            return QStringLiteral("public");
        case Icon::devices:
            return QStringLiteral("devices");
        case Icon::ping:
            return QStringLiteral("network_check");
        case Icon::monitoring:
            return QStringLiteral("timeline");
        case Icon::history:
            return QStringLiteral("history");
        case Icon::settings:
            return QStringLiteral("settings");
        case Icon::info:
            return QStringLiteral("info_outline");
        case Icon::help:
            return QStringLiteral("help_outline");
        case Icon::insights:
            return QStringLiteral("insights");
        case Icon::expandMore:
            return QStringLiteral("expand_more");
        case Icon::expandLess:
            return QStringLiteral("expand_less");
        case Icon::play:
            return QStringLiteral("play_arrow");
        case Icon::stop:
            return QStringLiteral("stop");
        case Icon::error:
            return QStringLiteral("error_outline");
        case Icon::refresh:
            return QStringLiteral("refresh");
        case Icon::schedule:
            return QStringLiteral("schedule");
        case Icon::download:
            return QStringLiteral("file_download");
        case Icon::computer:
            return QStringLiteral("desktop_windows");
        case Icon::rule:
            return QStringLiteral("rule");
        case Icon::privacy:
            return QStringLiteral("privacy_tip");
        case Icon::trendingDown:
            return QStringLiteral("trending_down");
        case Icon::labelOff:
            return QStringLiteral("label_off");
        case Icon::warning:
            return QStringLiteral("warning_amber");
        case Icon::searchOff:
            return QStringLiteral("search_off");
    }
    return {};
}

QStyle::StandardPixmap fallback(Icon icon) {
    switch (icon) {
        case Icon::back:
            return QStyle::SP_ArrowBack;
        case Icon::chevronRight:
            return QStyle::SP_ArrowForward;
        case Icon::check:
            return QStyle::SP_DialogApplyButton;
        case Icon::server:
            return QStyle::SP_DriveNetIcon;
        case Icon::wifiOff:
            return QStyle::SP_MessageBoxWarning;
        case Icon::wifiSearch:
            return QStyle::SP_FileDialogContentsView;
        case Icon::speed:
            return QStyle::SP_MediaSeekForward;
        case Icon::internet:
            return QStyle::SP_DriveNetIcon;
        case Icon::devices:
            return QStyle::SP_ComputerIcon;
        case Icon::ping:
            return QStyle::SP_BrowserReload;
        case Icon::monitoring:
            return QStyle::SP_FileDialogDetailedView;
        case Icon::history:
            return QStyle::SP_FileDialogListView;
        case Icon::settings:
            return QStyle::SP_FileDialogInfoView;
        case Icon::info:
            return QStyle::SP_MessageBoxInformation;
        case Icon::help:
            return QStyle::SP_MessageBoxQuestion;
        case Icon::insights:
            return QStyle::SP_FileDialogDetailedView;
        case Icon::expandMore:
            return QStyle::SP_ArrowDown;
        case Icon::expandLess:
            return QStyle::SP_ArrowUp;
        case Icon::play:
            return QStyle::SP_MediaPlay;
        case Icon::stop:
            return QStyle::SP_MediaStop;
        case Icon::error:
            return QStyle::SP_MessageBoxCritical;
        case Icon::refresh:
            return QStyle::SP_BrowserReload;
        case Icon::schedule:
            return QStyle::SP_FileDialogDetailedView;
        case Icon::download:
            return QStyle::SP_DialogSaveButton;
        case Icon::computer:
            return QStyle::SP_ComputerIcon;
        case Icon::rule:
            return QStyle::SP_FileDialogListView;
        case Icon::privacy:
            return QStyle::SP_MessageBoxWarning;
        case Icon::trendingDown:
            return QStyle::SP_ArrowDown;
        case Icon::labelOff:
            return QStyle::SP_MessageBoxInformation;
        case Icon::warning:
            return QStyle::SP_MessageBoxWarning;
        case Icon::searchOff:
            return QStyle::SP_FileDialogContentsView;
    }
    return QStyle::SP_CustomBase;
}

bool shapesToOneGlyph(const QString& name) {
    QFont font(kIconFamily);
    font.setPixelSize(24);
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.size() == 1 && runs.front().glyphIndexes().size() == 1;
}

}  // namespace

bool iconFontAvailable() {
    static const bool available = QFontDatabase::families().contains(kIconFamily) &&
                                  shapesToOneGlyph(QStringLiteral("wifi_off"));
    return available;
}

QIcon tarvikIcon(Icon icon, const QColor& color, int size) {
    if (!iconFontAvailable()) {
        return QApplication::style()->standardIcon(fallback(icon));
    }
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(kIconFamily);
    font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, ligature(icon));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace tarvik
