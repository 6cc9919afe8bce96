#pragma once

#include <optional>

namespace tarvik {

// The figures a run has finished measuring: a phase's figure counts once the run has moved on
// from that phase, or once the phase's final event is in (the ping phase ends at 0.1 of the
// run, the download at 0.55); a figure still being measured is none. The LAN and the internet
// test report their progress the same way.
struct MeasuredFigures {
    std::optional<double> pingMs;
    std::optional<double> jitterMs;
    std::optional<double> downloadMbps;
    std::optional<double> uploadMbps;

    // From the last event of a run; `reached` is the phase the run was in when it ended.
    template <class Event, class Phase>
    static MeasuredFigures of(const Event& last, Phase reached) {
        constexpr double kPingPhaseEnd = 0.1;
        constexpr double kDownloadPhaseEnd = 0.55;
        const auto finished = [&](Phase phase, double end) {
            return reached > phase || (last.phase == phase && last.progress >= end);
        };
        MeasuredFigures figures;
        if (finished(Phase::ping, kPingPhaseEnd)) {
            figures.pingMs = last.pingMs;
            figures.jitterMs = last.jitterMs;
        }
        if (finished(Phase::download, kDownloadPhaseEnd)) {
            figures.downloadMbps = last.downloadMbps;
        }
        if (reached > Phase::upload) {
            figures.uploadMbps = last.uploadMbps;
        }
        return figures;
    }
};

// "Ping      0.1 ms" and so on, one line per measured figure.
void printFigures(const MeasuredFigures& figures);

}  // namespace tarvik
