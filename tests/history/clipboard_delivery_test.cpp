#include "history/history_export.h"
#include "platform/linux/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(ClipboardDelivery, WithoutAHomeTheCsvLandsOnTheSystemClipboard) {
    const QByteArray savedHome = qgetenv("HOME");
    qunsetenv("HOME");
    QtClipboard clipboard;
    const QString csv = toCsv({}, {});
    const CsvExportResult result = deliverCsv(csv, QDateTime::currentDateTimeUtc(), clipboard);
    qputenv("HOME", savedHome);
    EXPECT_EQ(result.delivery, CsvDelivery::clipboard);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), csv);
}

}  // namespace
}  // namespace tarvik
