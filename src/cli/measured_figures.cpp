#include "cli/measured_figures.h"

#include "cli/terminal_text.h"
#include "core/format.h"

namespace tarvik {

void printFigures(const MeasuredFigures& figures) {
    const auto line = [](const char* label, const std::optional<double>& value,
                         QString (*format)(std::optional<double>)) {
        if (value) {
            printLine(QString::fromLatin1(label) + format(value));
        }
    };
    line("Ping      ", figures.pingMs, &formatMs);
    line("Jitter    ", figures.jitterMs, &formatMs);
    line("Download  ", figures.downloadMbps, &formatMbps);
    line("Upload    ", figures.uploadMbps, &formatMbps);
}

}  // namespace tarvik
