#include "support/non_finite.h"
#include "widgets/blur.h"
#include "widgets/radial_gauge.h"
#include "widgets/sparkline.h"
#include "widgets/theme.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvik {
namespace {

using testing::kNaN;

TEST(RadialGaugePainter, LogScaleFraction) {
    const struct {
        double value;
        double fraction;
    } cases[] = {{-5, 0}, {0, 0}, {1, 0.1003}, {10, 0.3471}, {100, 0.6681}, {1000, 1}, {5000, 1}};
    for (const auto& c : cases) {
        EXPECT_NEAR(RadialGaugePainter(c.value)._fraction(), c.fraction, 1e-4) << c.value;
    }
}

TEST(RadialGaugePainter, GeometryOfEmptyAndFullGauges) {
    const QSizeF size(260, 190);
    const auto empty = RadialGaugePainter(0).geometry(size);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->centre, QPointF(130, 95));
    EXPECT_DOUBLE_EQ(empty->radius, 81);
    EXPECT_FALSE(empty->sweepDegrees);                                   // no value arc
    EXPECT_NEAR(empty->needleEnd.x(), 130 - 81 * std::sqrt(0.5), 1e-9);  // 135°: lower left
    EXPECT_NEAR(empty->needleEnd.y(), 95 + 81 * std::sqrt(0.5), 1e-9);

    const auto full = RadialGaugePainter(5000).geometry(size);
    EXPECT_DOUBLE_EQ(*full->sweepDegrees, 240);
    EXPECT_NEAR(full->needleEnd.x(), 130 + 81 * std::cos(M_PI / 12), 1e-9);  // 15°: lower right
    EXPECT_NEAR(full->needleEnd.y(), 95 + 81 * std::sin(M_PI / 12), 1e-9);

    EXPECT_DOUBLE_EQ(RadialGaugePainter(1).geometry({20, 20})->radius, 16);
    EXPECT_FALSE(RadialGaugePainter(1).geometry({0, 190}));
    EXPECT_TRUE(RadialGaugePainter(3).shouldRepaint(RadialGaugePainter(4)));
    EXPECT_FALSE(RadialGaugePainter(3).shouldRepaint(RadialGaugePainter(3)));
}

QColor pixelAt(double value, const QPoint& at) {
    QImage image(260, 190, QImage::Format_ARGB32_Premultiplied);
    image.fill(tarvikTheme().surface);
    QPainter painter(&image);
    RadialGaugePainter(value).paint(painter, image.size());
    painter.end();
    return image.pixelColor(at);
}

TEST(RadialGaugePainter, ValueArcOnlyWhereTheValueReaches) {
    const QPoint top(130, 95 - 81);  // 270°, the middle of the scale
    const QColor track = pixelAt(0, top);
    const QColor filled = pixelAt(5000, top);
    EXPECT_NE(track, filled);
    // Half way between purple and cyan: green and blue well above the track's dark grey.
    EXPECT_GT(filled.green(), 90);
    EXPECT_GT(filled.blue(), 150);
    EXPECT_LT(track.green(), 60);
    // A value of 10 (a third of the scale) does not reach the top.
    EXPECT_EQ(pixelAt(10, top), track);
    // The glow stays around the arc: well inside the circle, away from needle and hub, nothing.
    EXPECT_EQ(pixelAt(5000, QPoint(110, 120)), tarvikTheme().surface);
}

TEST(GaussianBlur, ALineSpreadsIntoAGaussianProfile) {
    // A one-pixel vertical line of full alpha, blurred with sigma 10: each row follows
    // 255 * exp(-x^2 / 2 sigma^2) / (sigma * sqrt(2 pi)) and keeps its total.
    QImage image(201, 121, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        image.setPixel(100, y, qRgba(255, 255, 255, 255));
    }
    const double sigma = 10;
    gaussianBlur(image, sigma);
    const int row = 60;  // far from the top and bottom edges
    double total = 0;
    for (int x = 0; x < image.width(); ++x) {
        const double alpha = qAlpha(image.pixel(x, row));
        total += alpha;
        const double d = x - 100;
        const double expected =
            255 * std::exp(-d * d / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * M_PI));
        EXPECT_NEAR(alpha, expected, 1.2) << "x = " << x;
    }
    // 8-bit channels round the faintest tail pixels away over six passes: a few percent.
    EXPECT_NEAR(total, 255, 255 * 0.06);
}

TEST(SparklinePainter, PointRules) {
    const QSizeF size(100, 32);
    EXPECT_TRUE(SparklinePainter({5}).points(size).isEmpty());
    EXPECT_TRUE(SparklinePainter({}).points(size).isEmpty());
    EXPECT_EQ(SparklinePainter({5, 5, 5}).points(size),
              (QList<QPointF>{{0, 16}, {50, 16}, {100, 16}}));
    EXPECT_EQ(SparklinePainter({1, kNaN, 3}).points(size), (QList<QPointF>{{0, 32}, {100, 0}}));
    EXPECT_EQ(SparklinePainter({2, INFINITY, 4, 3}).points(size),
              (QList<QPointF>{{0, 32}, {50, 0}, {100, 16}}));
    EXPECT_TRUE(SparklinePainter({1, 2}).points({0, 32}).isEmpty());
    EXPECT_TRUE(SparklinePainter({1, 2}).points({100, 0}).isEmpty());
    EXPECT_FALSE(SparklinePainter({1, 2}).shouldRepaint(SparklinePainter({1, 2})));
    EXPECT_TRUE(SparklinePainter({1, 2}).shouldRepaint(SparklinePainter({1, 3})));
    EXPECT_TRUE(SparklinePainter({1, 2}).shouldRepaint(SparklinePainter({1, 2, 3})));
}

TEST(RadialGauge, FirstValueAtOnceLaterValuesAnimate) {
    RadialGauge gauge;
    EXPECT_EQ(gauge.gaugeRect().size(), QSize(260, 190));
    EXPECT_TRUE(gauge.rect().contains(gauge.gaugeRect()));
    gauge.setValue(100);
    EXPECT_DOUBLE_EQ(gauge.shownValue(), 100);
    gauge.setValue(900);
    EXPECT_DOUBLE_EQ(gauge.value(), 900);
    EXPECT_LT(gauge.shownValue(), 900);
    QTest::qWait(550);
    EXPECT_DOUBLE_EQ(gauge.shownValue(), 900);
}

}  // namespace
}  // namespace tarvik
