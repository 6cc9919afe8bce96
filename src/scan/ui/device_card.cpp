#include "scan/ui/device_card.h"

#include "scan/scan_copy.h"
#include "widgets/action_button.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

namespace {

bool isOtherServer(const LanDevice& device) {
    return device.server.has_value() && !device.isSelf;
}

QLabel* leadingIcon(const LanDevice& device, QWidget* parent) {
    const TarvikTheme& theme = tarvikTheme();
    const Icon icon = device.isSelf ? Icon::computer : device.server ? Icon::speed : Icon::devices;
    // Only a server one can test against stands out.
    const QColor color = isOtherServer(device) ? theme.primary : theme.muted;
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("deviceIcon"));
    label->setAccessibleName(device.isSelf   ? QStringLiteral("This device")
                             : device.server ? QStringLiteral("Tarvik server")
                                             : QStringLiteral("Device"));
    label->setProperty("iconKind", static_cast<int>(icon));
    label->setProperty("accent", isOtherServer(device));
    label->setPixmap(tarvikIcon(icon, color, 24).pixmap(24, 24));
    label->setFixedSize(24, 24);
    return label;
}

QLabel* titleLabel(const LanDevice& device, QWidget* parent) {
    QLabel* title = device.name ? textLabel(*device.name, Tone::normal, TextSize::heading, parent)
                                : textLabel(QStringLiteral("Unidentified device"), Tone::muted,
                                            TextSize::body, parent);
    if (!device.name) {
        title->setStyleSheet(QStringLiteral("font-style: italic;"));
    }
    title->setObjectName(QStringLiteral("deviceName"));
    return title;
}

QString addressLine(const LanDevice& device) {
    const QString source = nameSourceLabel(device.nameSource);
    return source.isEmpty() ? device.ip : device.ip + QStringLiteral(" - ") + source;
}

}  // namespace

DeviceCard::DeviceCard(const LanDevice& device, QWidget* parent) : Card(parent) {
    setObjectName(QStringLiteral("device_") + device.ip);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(titleLabel(device, this));
    auto* address = textLabel(addressLine(device), Tone::muted, TextSize::note, this);
    address->setObjectName(QStringLiteral("deviceAddress"));
    texts->addWidget(address);
    auto* ports = textLabel(devicePortsLine(device), Tone::muted, TextSize::note, this);
    ports->setObjectName(QStringLiteral("devicePorts"));
    texts->addWidget(ports);
    if (const std::optional<QString> hardware = hardwareLine(device)) {
        auto* line = textLabel(*hardware, Tone::muted, TextSize::note, this);
        line->setObjectName(QStringLiteral("deviceHardware"));
        texts->addWidget(line);
    }
    if (const std::optional<QString> ipv6 = ipv6Line(device)) {
        auto* line = textLabel(*ipv6, Tone::muted, TextSize::note, this);
        line->setObjectName(QStringLiteral("deviceIpv6"));
        texts->addWidget(line);
    }

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(leadingIcon(device, this), 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    if (isOtherServer(device)) {
        auto* test = new ActionButton(QStringLiteral("Test"), ButtonKind::primary, this);
        test->setObjectName(QStringLiteral("testButton_") + device.ip);
        test->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(test, &QPushButton::clicked, this,
                [this, server = *device.server] { emit testRequested(server); });
        row->addWidget(test, 0, Qt::AlignVCenter);
    }
    body()->addLayout(row);
}

}  // namespace tarvik
