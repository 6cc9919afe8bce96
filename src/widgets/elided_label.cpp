#include "widgets/elided_label.h"

#include <QFontMetrics>
#include <QStringList>

namespace tarvik {

ElidedLabel::ElidedLabel(const QString& text, int lines, QWidget* parent)
    : QLabel(parent), _full(text), _lines(lines) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(1);
    setFixedHeight(fontMetrics().lineSpacing() * lines);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ElidedLabel::setFullText(const QString& text) {
    _full = text;
    setText(_elide(width()));
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    setText(_elide(width()));
}

QString ElidedLabel::_elide(int width) const {
    const QFontMetrics metrics = fontMetrics();
    QStringList out;
    QString rest = _full;
    for (int line = 0; line < _lines && !rest.isEmpty(); ++line) {
        if (line == _lines - 1 || metrics.horizontalAdvance(rest) <= width) {
            out << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // The longest run of whole words that fits.
        int cut = rest.size();
        while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > width) {
            const int space = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
            cut = space > 0 ? space : cut - 1;
        }
        cut = qMax(cut, 1);
        out << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    return out.join(QLatin1Char('\n'));
}

}  // namespace tarvik
