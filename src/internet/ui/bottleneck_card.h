#pragma once

#include "internet/bottleneck.h"
#include "widgets/card.h"
#include "widgets/labels.h"

#include <optional>

namespace tarvik {

// Where the bottleneck is: a spinner while the comparison with recent LAN results is made, then
// the verdict with its evidence and notes. A known verdict is outlined in the accent colour; an
// unknown one in a dark grey, with a way to run the LAN test it lacks.
class BottleneckCard : public Card {
    Q_OBJECT
public:
    enum class Outline { none, accent, muted };

    BottleneckCard(const std::optional<BottleneckAssessment>& assessment, bool comparing,
                   QWidget* parent = nullptr);

    Outline outline() const { return _outline; }

signals:
    void runLanTestRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _buildWaiting(bool comparing);
    void _buildVerdict(const BottleneckAssessment& assessment);
    void _addText(const QString& text, const char* name, TextSize size);

    Outline _outline = Outline::none;
};

}  // namespace tarvik
