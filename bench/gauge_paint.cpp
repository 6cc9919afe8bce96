// What one frame of the live gauge costs the UI thread: the painter draws the gauge (track,
// blurred glow, value arc, needle) into an image the size of the widget, at 1x and 2x, and the
// time per frame is printed against the 16.7 ms of a 60 Hz frame. The gauge animates during a
// whole test, so this is paid about 60 times a second.
//
//   tarvik-bench-gauge-paint [FRAMES]

#include "widgets/radial_gauge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    constexpr double kFrameBudgetMs = 1000.0 / 60;
    const QSize widget =
        tarvik::RadialGauge::kGaugeSize +
        QSize(2 * tarvik::RadialGauge::kGlowRoom, 2 * tarvik::RadialGauge::kGlowRoom);
    for (const qreal ratio : {1.0, 2.0}) {
        QImage image(widget * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < frames; ++i) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.translate(tarvik::RadialGauge::kGlowRoom, tarvik::RadialGauge::kGlowRoom);
            // A needle on the move, as during a download.
            tarvik::RadialGaugePainter(300 + i % 400)
                .paint(painter, tarvik::RadialGauge::kGaugeSize);
        }
        const double perFrame = clock.nsecsElapsed() / 1e6 / frames;
        std::printf("%.0fx: %.2f ms per frame, %.0f%% of a 60 Hz frame\n", ratio, perFrame,
                    100 * perFrame / kFrameBudgetMs);
    }
    return 0;
}
