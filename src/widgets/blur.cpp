#include "widgets/blur.h"

#include <QImage>

#include <array>
#include <cmath>
#include <cstdint>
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

// One box pass along a line of `count` pixels `step` apart, each channel on its own. Integer
// sums, and a fixed-point reciprocal instead of a division per channel.
void boxLine(QRgb* line, int count, int step, int radius, std::vector<QRgb>& scratch) {
    scratch.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        scratch[static_cast<size_t>(i)] = line[i * step];
    }
    const std::uint64_t width = 2 * static_cast<std::uint64_t>(radius) + 1;
    const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + width / 2) / width;
    const auto scaled = [reciprocal](std::uint32_t sum) {
        return static_cast<int>((sum * reciprocal + (std::uint64_t{1} << 31)) >> 32);
    };
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
    const auto add = [&](int index) {
        if (index >= 0 && index < count) {  // outside the image counts as transparent
            const QRgb p = scratch[static_cast<size_t>(index)];
            r += qRed(p), g += qGreen(p), b += qBlue(p), a += qAlpha(p);
        }
    };
    const auto remove = [&](int index) {
        if (index >= 0 && index < count) {
            const QRgb p = scratch[static_cast<size_t>(index)];
            r -= qRed(p), g -= qGreen(p), b -= qBlue(p), a -= qAlpha(p);
        }
    };
    for (int i = -radius; i <= radius; ++i) {
        add(i);
    }
    for (int i = 0; i < count; ++i) {
        line[i * step] = qRgba(scaled(r), scaled(g), scaled(b), scaled(a));
        add(i + radius + 1);
        remove(i - radius);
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
