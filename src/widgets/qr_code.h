#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

namespace tarvik {

// The modules of a QR code for `text`: error correction L, the smallest version that fits.
// Row by row, true for a dark module; empty when the text cannot be encoded.
QVector<QVector<bool>> qrModules(const QString& text);

// A QR code drawn in black on a white box with rounded corners, with a quiet zone around it.
class QrCode : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 220;

    explicit QrCode(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QVector<QVector<bool>> _modules;
};

}  // namespace tarvik
