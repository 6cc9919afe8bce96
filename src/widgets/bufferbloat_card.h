#pragma once

#include "core/latency_under_load.h"
#include "widgets/card.h"

#include <optional>

namespace tarvik {

// Latency under load: the grade badge, with the responsiveness in round trips per minute below
// it, beside what the load did to the latency and what that means for calls and games, with
// the medians per phase below. The internet and the LAN result show it alike.
class BufferbloatCard : public Card {
    Q_OBJECT
public:
    explicit BufferbloatCard(const LatencyUnderLoadSummary& summary,
                             std::optional<double> rpm = std::nullopt, QWidget* parent = nullptr);
};

}  // namespace tarvik
