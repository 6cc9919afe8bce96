#pragma once

#include "core/latency_under_load.h"
#include "widgets/card.h"

namespace tarvik {

// Latency under load: the grade badge beside what the load did to the latency and what that
// means for calls and games, with the medians per phase below.
class BufferbloatCard : public Card {
    Q_OBJECT
public:
    explicit BufferbloatCard(const LatencyUnderLoadSummary& summary, QWidget* parent = nullptr);
};

}  // namespace tarvik
