#pragma once

#include <QLabel>

namespace tarvik {

// A label cut to `lines` lines with an ellipsis at the end of the last one.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, int lines, QWidget* parent = nullptr);

    // Shows `text` in place of the full text, cut as the width allows.
    void setFullText(const QString& text);
    const QString& fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _elide(int width) const;

    QString _full;
    int _lines;
};

}  // namespace tarvik
