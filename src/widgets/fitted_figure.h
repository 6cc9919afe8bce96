#pragma once

#include <QLabel>

namespace tarvik {

enum class Tone;

// A one-line figure in the monospaced font that draws itself smaller when its width is too
// narrow for the text at its own size, rather than being cut or pushing its row wider. Its
// height stays that of the full size, so figures side by side keep one baseline.
class FittedFigure : public QLabel {
public:
    FittedFigure(const QString& text, int pixelSize, Tone tone, QWidget* parent = nullptr);

    // The font the text is drawn with at the present width.
    QFont shownFont() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarvik
