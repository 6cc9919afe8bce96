#include "scan/ui/devices_screen.h"

#include "scan/device_scan_controller.h"
#include "scan/scan_copy.h"
#include "scan/ui/device_card.h"
#include "scan/ui/scan_progress_block.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/navigator.h"
#include "widgets/notice_card.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

QToolButton* rescanAction() {
    auto* action = new QToolButton;
    action->setObjectName(QStringLiteral("devicesRescanButton"));
    action->setProperty("role", QStringLiteral("titleAction"));
    QIcon shown = tarvikIcon(Icon::refresh, tarvikTheme().titleBarText, 24);
    // Dim while a scan runs, so that it does not look pressable.
    shown.addPixmap(tarvikIcon(Icon::refresh, QColor(0x3B, 0x4A, 0x63), 24).pixmap(QSize(24, 24)),
                    QIcon::Disabled);
    action->setIcon(shown);
    action->setIconSize(QSize(24, 24));
    action->setFixedSize(40, 40);
    action->setToolTip(QStringLiteral("Scan again"));
    action->setAccessibleName(QStringLiteral("Scan again"));
    action->setAccessibleDescription(QStringLiteral("Sweeps this network once more"));
    action->setCursor(Qt::PointingHandCursor);
    return action;
}

NoticeCard* notice(const char* name, Icon icon, const QColor& color, const QString& title,
                   const QString& body, QWidget* parent) {
    auto* card = new NoticeCard(tarvikIcon(icon, color, 22), title, body, parent);
    card->setObjectName(QString::fromLatin1(name));
    return card;
}

// Done, and no device but this one (or none at all) was found on the network scanned.
bool nothingElseAnswered(const ScanProgress& progress) {
    return progress.phase == ScanPhase::done &&
           std::all_of(progress.devices.cbegin(), progress.devices.cend(),
                       [](const LanDevice& device) {
                           return device.isSelf || device.outsideScannedSubnet;
                       });
}

}  // namespace

DevicesScreen::DevicesScreen(const ScreenContext& context, DeviceScanController& scan,
                             QWidget* parent)
    : Screen(context, QStringLiteral("Devices"), parent), _scan(scan), _rescan(rescanAction()) {
    setObjectName(QStringLiteral("devicesScreen"));
    titleBar()->addAction(_rescan);
    setHeader(_buildNetworkChoice());
    connect(_rescan, &QToolButton::clicked, &_scan, &DeviceScanController::start);
    connect(&_scan, &DeviceScanController::changed, this, &DevicesScreen::refreshWhenVisible);
    _scan.start();
    _rebuild();
}

void DevicesScreen::onRemoved() {
    disconnect(&_scan, nullptr, this, nullptr);
    _scan.leave();
}

void DevicesScreen::_rebuild() {
    _rescan->setEnabled(!_scan.scanning());
    _showNetworkChoice();
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    const std::optional<ScanProgress>& progress = _scan.progress();
    if (_scan.scanning()) {
        column->addWidget(new ScanProgressBlock(progress, content));
    } else if (const std::optional<QString>& summary = _scan.summary()) {
        auto* line = textLabel(*summary, Tone::muted, TextSize::small, content);
        line->setObjectName(QStringLiteral("devicesSummary"));
        column->addWidget(line);
    }
    if (progress && progress->failure) {
        const TarvikTheme& theme = tarvikTheme();
        column->addWidget(notice("devicesFailureCard", Icon::error, theme.error,
                                 scanFailureTitle(*progress->failure),
                                 scanFailureBody(*progress->failure), content));
    } else {
        if (_scan.namesLimited()) {
            column->addWidget(notice("devicesMdnsUnavailableCard", Icon::labelOff,
                                     tarvikTheme().muted, namesLimitedTitle(), namesLimitedBody(),
                                     content));
        }
        if (progress) {
            _addOutcome(column, content, *progress);
        }
    }
    column->addWidget(_buildMethodNote(content));
    column->addStretch();
    setBody(content);
}

void DevicesScreen::_addOutcome(QVBoxLayout* column, QWidget* content,
                                const ScanProgress& progress) {
    if (progress.partiallyBlocked) {
        column->addWidget(notice("devicesPartialBlockCard", Icon::warning, QColor(0xF5, 0x9E, 0x0B),
                                 partialBlockTitle(), partialBlockBody(), content));
    }
    if (progress.makersUnavailable) {
        column->addWidget(notice("devicesMakersUnavailableCard", Icon::info, tarvikTheme().muted,
                                 makersUnavailableTitle(), makersUnavailableBody(), content));
    }
    if (nothingElseAnswered(progress)) {
        column->addWidget(notice("devicesEmptyCard", Icon::searchOff, tarvikTheme().muted,
                                 nothingElseTitle(), nothingElseBody(), content));
    }
    bool elsewhere = false;
    for (const LanDevice& device : progress.devices) {
        if (device.outsideScannedSubnet && !elsewhere) {
            // Listed apart: not counted among the scanned network's devices.
            elsewhere = true;
            auto* heading = textLabel(elsewhereHeading(progress.scannedSubnet), Tone::muted,
                                      TextSize::small, content);
            heading->setObjectName(QStringLiteral("devicesElsewhereHeading"));
            column->addWidget(heading);
        }
        auto* card = new DeviceCard(device, content);
        connect(card, &DeviceCard::testRequested, this, &DevicesScreen::_testAgainst);
        column->addWidget(card);
    }
}

QWidget* DevicesScreen::_buildMethodNote(QWidget* parent) const {
    const std::optional<ScanProgress>& progress = _scan.progress();
    auto* note =
        textLabel(scanMethodNote(progress ? progress->scannedSubnet : std::nullopt, _scan.ports()),
                  Tone::muted, TextSize::small, parent);
    note->setObjectName(QStringLiteral("devicesMethodNote"));
    return note;
}

QWidget* DevicesScreen::_buildNetworkChoice() {
    _networkRow = new QWidget(this);
    _networks = new QComboBox(_networkRow);
    _networks->setObjectName(QStringLiteral("devicesNetworkChoice"));
    _networks->setAccessibleName(QStringLiteral("Network to scan"));
    _networks->setToolTip(QStringLiteral("This computer is on more than one network"));
    auto* label = textLabel(QStringLiteral("Network"), Tone::muted, TextSize::body, _networkRow);
    label->setWordWrap(false);
    label->setBuddy(_networks);
    auto* row = new QHBoxLayout(_networkRow);
    row->setContentsMargins(0, 12, 0, 0);
    row->setSpacing(12);
    row->addWidget(label);
    row->addWidget(_networks, 1);
    connect(_networks, &QComboBox::activated, this, &DevicesScreen::_onNetworkChosen);
    _networkRow->hide();
    return _networkRow;
}

void DevicesScreen::_showNetworkChoice() {
    const QList<ScanNetwork>& networks = _scan.networks();
    QStringList labels;
    for (const ScanNetwork& network : networks) {
        labels << network.label();
    }
    const QSignalBlocker quiet(_networks);
    QStringList shown;
    for (int i = 0; i < _networks->count(); ++i) {
        shown << _networks->itemText(i);
    }
    if (shown != labels) {
        _networks->clear();
        _networks->addItems(labels);
    }
    const std::optional<ScanNetwork>& current = _scan.network();
    _networks->setCurrentIndex(current ? int(networks.indexOf(*current)) : -1);
    _networkRow->setVisible(networks.size() >= 2);
}

void DevicesScreen::_onNetworkChosen(int index) {
    const QList<ScanNetwork>& networks = _scan.networks();
    if (index < 0 || index >= networks.size() ||
        (_scan.network() && networks.at(index) == *_scan.network())) {
        return;
    }
    _scan.scanNetwork(networks.at(index).subnet);
}

void DevicesScreen::_testAgainst(const DiscoveredServer& server) {
    _scan.testAgainst(server);
    navigator().open(Destination::lanLiveTest);
}

}  // namespace tarvik
