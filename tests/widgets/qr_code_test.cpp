#include "widgets/qr_code.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(QrCode, SmallestVersionAtLevelL) {
    // 21 modules is version 1; a short URL fits in version 2 (25) at level L.
    EXPECT_EQ(qrModules("http://192.168.1.20:52520").size(), 25);
    EXPECT_EQ(qrModules("a").size(), 21);
}

// Decoded by an independent reader (zbar), the drawn code says exactly the URL.
TEST(QrCode, DrawnCodeReadsBackAsTheUrl) {
    const QString url = QStringLiteral("http://192.168.1.20:52520");
    QrCode code;
    code.setText(url);
    EXPECT_EQ(code.size(), QSize(220, 220));
    QTemporaryDir dir;
    const QString file = dir.filePath("qr.png");
    ASSERT_TRUE(code.grab().save(file));
    QProcess zbar;
    zbar.start("zbarimg", {"--quiet", "--raw", file});
    ASSERT_TRUE(zbar.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), url);
}

}  // namespace
}  // namespace tarvik
