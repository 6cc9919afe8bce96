#include "scan/ui/scan_progress_block.h"

#include "scan/scan_copy.h"
#include "widgets/labels.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarvik {

namespace {

constexpr int kBarSteps = 1000;

int barValue(const std::optional<ScanProgress>& progress) {
    if (!progress || progress->total <= 0) {
        return 0;
    }
    return static_cast<int>(qint64(progress->probed) * kBarSteps / progress->total);
}

}  // namespace

ScanProgressBlock::ScanProgressBlock(const std::optional<ScanProgress>& progress, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("devicesProgress"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* label = textLabel(scanProgressLabel(progress), Tone::muted, TextSize::body, this);
    label->setObjectName(QStringLiteral("devicesProgressLabel"));
    column->addWidget(label);
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("devicesProgressBar"));
    bar->setRange(0, kBarSteps);
    bar->setValue(barValue(progress));
    bar->setTextVisible(false);
    // A screen reader reads the bar on its own: it needs a name, and the step the label shows.
    bar->setAccessibleName(QStringLiteral("Scan progress"));
    bar->setAccessibleDescription(label->text());
    bar->setFixedHeight(6);
    column->addWidget(bar);
}

}  // namespace tarvik
