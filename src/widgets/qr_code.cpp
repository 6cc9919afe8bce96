#include "widgets/qr_code.h"

#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <cmath>

#include <memory>

namespace tarvik {

namespace {
constexpr int kQuietModules = 2;  // white margin, in modules, inside the rounded box
constexpr qreal kCornerRadius = 12;
}  // namespace

QVector<QVector<bool>> qrModules(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code) {
        return {};
    }
    QVector<QVector<bool>> modules(code->width, QVector<bool>(code->width));
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            modules[y][x] = (code->data[y * code->width + x] & 1) != 0;
        }
    }
    return modules;
}

QrCode::QrCode(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(kSide, kSide);
}

void QrCode::setText(const QString& text) {
    if (text == _text) {
        return;
    }
    _text = text;
    _modules = qrModules(text);
    update();
}

void QrCode::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(box, Qt::white);
    if (_modules.isEmpty()) {
        return;
    }
    // Whole device pixels per module keep the edges crisp; the code is centred in the box.
    const int count = static_cast<int>(_modules.size()) + 2 * kQuietModules;
    const qreal scale = painter.device()->devicePixelRatioF();
    const qreal module = std::floor(kSide * scale / count) / scale;
    const qreal offset = (kSide - module * _modules.size()) / 2;
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < _modules.size(); ++y) {
        for (int x = 0; x < _modules[y].size(); ++x) {
            if (_modules[y][x]) {
                painter.fillRect(QRectF(offset + x * module, offset + y * module, module, module),
                                 Qt::black);
            }
        }
    }
}

}  // namespace tarvik
