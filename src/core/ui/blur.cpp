#include "core/ui/blur.h"

#include <QImage>

#include <array>
#include <cmath>
#include <vector>

namespace tarvik {

namespace {

// Widths of three boxes whose succession approximates a Gaussian of `sigma`.
std::array<int, 3> boxWidths(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double m =
        (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int small = static_cast<int>(std::lround(m));
    return {0 < small ? lower : upper, 1 < small ? lower : upper, 2 < small ? lower : upper};
}

// One box pass along a line of `count` pixels `step` apart, each channel on its own.
void boxLine(QRgb* line, int count, int step, int radius, std::vector<QRgb>& scratch) {
    scratch.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        scratch[static_cast<size_t>(i)] = line[i * step];
    }
    const double width = 2.0 * radius + 1;
    std::array<double, 4> sum{};
    const auto add = [&](int index, double sign) {
        if (index < 0 || index >= count) {
            return;  // outside the image counts as transparent
        }
        const QRgb p = scratch[static_cast<size_t>(index)];
        sum[0] += sign * qRed(p);
        sum[1] += sign * qGreen(p);
        sum[2] += sign * qBlue(p);
        sum[3] += sign * qAlpha(p);
    };
    for (int i = -radius; i <= radius; ++i) {
        add(i, 1);
    }
    for (int i = 0; i < count; ++i) {
        line[i * step] =
            qRgba(static_cast<int>(sum[0] / width + 0.5), static_cast<int>(sum[1] / width + 0.5),
                  static_cast<int>(sum[2] / width + 0.5), static_cast<int>(sum[3] / width + 0.5));
        add(i + radius + 1, 1);
        add(i - radius, -1);
    }
}

}  // namespace

void gaussianBlur(QImage& image, double sigma) {
    if (sigma <= 0 || image.isNull()) {
        return;
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    std::vector<QRgb> scratch;
    for (const int box : boxWidths(sigma)) {
        const int radius = (box - 1) / 2;
        for (int y = 0; y < h; ++y) {
            boxLine(reinterpret_cast<QRgb*>(image.scanLine(y)), w, 1, radius, scratch);
        }
        auto* pixels = reinterpret_cast<QRgb*>(image.bits());
        const int stride = static_cast<int>(image.bytesPerLine() / sizeof(QRgb));
        for (int x = 0; x < w; ++x) {
            boxLine(pixels + x, h, stride, radius, scratch);
        }
    }
}

}  // namespace tarvik
