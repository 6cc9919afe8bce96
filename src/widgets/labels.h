#pragma once

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace tarvik {

// How a piece of text looks; the theme's style sheet gives each its font and colour.
enum class Tone { normal, muted, accent, error };
enum class TextSize { body, small, note, heading, title, large };

// A plain-text label (never interpreted as markup) that wraps unless told otherwise.
QLabel* textLabel(const QString& text, Tone tone = Tone::normal, TextSize size = TextSize::body,
                  QWidget* parent = nullptr);
// Gives `label` (a textLabel or a kit label of another class) the look of `tone` and `size`.
void styleAsText(QLabel* label, Tone tone, TextSize size);
// A label for figures, in the monospaced font at `pixelSize`.
QLabel* figureLabel(const QString& text, int pixelSize, Tone tone = Tone::normal,
                    QWidget* parent = nullptr);
// Gives `label` the look of a figure: one line, the monospaced font at `pixelSize`, `tone`.
void styleAsFigure(QLabel* label, int pixelSize, Tone tone);
// A thin horizontal rule between sections.
QFrame* horizontalRule(QWidget* parent = nullptr);

}  // namespace tarvik
