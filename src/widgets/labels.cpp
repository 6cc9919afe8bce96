#include "widgets/labels.h"

#include "widgets/fonts.h"

#include <QFrame>
#include <QLabel>

namespace tarvik {

namespace {

const char* toneName(Tone tone) {
    switch (tone) {
        case Tone::muted:
            return "muted";
        case Tone::accent:
            return "accent";
        case Tone::error:
            return "error";
        case Tone::normal:
            break;
    }
    return "normal";
}

const char* sizeName(TextSize size) {
    switch (size) {
        case TextSize::small:
            return "small";
        case TextSize::note:
            return "note";
        case TextSize::heading:
            return "heading";
        case TextSize::title:
            return "title";
        case TextSize::large:
            return "large";
        case TextSize::body:
            break;
    }
    return "body";
}

}  // namespace

QLabel* textLabel(const QString& text, Tone tone, TextSize size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    styleAsText(label, tone, size);
    return label;
}

void styleAsText(QLabel* label, Tone tone, TextSize size) {
    label->setProperty("tone", QString::fromLatin1(toneName(tone)));
    label->setProperty("textSize", QString::fromLatin1(sizeName(size)));
}

QLabel* figureLabel(const QString& text, int pixelSize, Tone tone, QWidget* parent) {
    auto* label = textLabel(text, tone, TextSize::body, parent);
    styleAsFigure(label, pixelSize, tone);
    return label;
}

void styleAsFigure(QLabel* label, int pixelSize, Tone tone) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setProperty("tone", QString::fromLatin1(toneName(tone)));
    label->setProperty("figure", true);
    // The style sheet names the family; the size comes with the label.
    label->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 600;").arg(pixelSize));
}

QFrame* horizontalRule(QWidget* parent) {
    auto* rule = new QFrame(parent);
    rule->setProperty("role", QStringLiteral("rule"));
    rule->setFixedHeight(1);
    return rule;
}

}  // namespace tarvik
