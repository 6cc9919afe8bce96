#include "core/format.h"

#include <cmath>

namespace tarvik {

namespace {

const QString kNoValue = QStringLiteral("\u2014");

bool isShowable(std::optional<double> value) {
    return value && std::isfinite(*value);
}

}  // namespace

QString formatMs(std::optional<double> ms) {
    if (!isShowable(ms)) {
        return kNoValue;
    }
    // The number of decimals follows the magnitude before rounding: 0.999 -> "1.00 ms".
    const double magnitude = std::fabs(*ms);
    const int decimals = magnitude < 1 ? 2 : (magnitude < 10 ? 1 : 0);
    return QString::number(*ms, 'f', decimals) + QStringLiteral(" ms");
}

QString formatMbps(std::optional<double> mbps) {
    if (!isShowable(mbps)) {
        return kNoValue;
    }
    return QString::number(*mbps, 'f', 1) + QStringLiteral(" Mbps");
}

QString formatWhole(double value) {
    if (!std::isfinite(value)) {
        return kNoValue;
    }
    return QString::number(static_cast<long long>(std::llround(value)));
}

}  // namespace tarvik
