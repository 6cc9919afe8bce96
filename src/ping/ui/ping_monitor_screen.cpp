#include "ping/ui/ping_monitor_screen.h"

#include "core/format.h"
#include "ping/outage_notification.h"
#include "ping/ping_monitor.h"
#include "ping/ping_monitor_controller.h"
#include "ping/ping_monitor_defaults.h"
#include "ping/ui/host_trend_chart.h"
#include "ping/ui/probe_strip.h"
#include "probe/probe_copy.h"
#include "widgets/accessibility.h"
#include "widgets/action_button.h"
#include "widgets/card.h"
#include "widgets/choice_chip.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/notice_card.h"
#include "widgets/sparkline.h"
#include "widgets/spinner.h"
#include "widgets/text_field.h"
#include "widgets/theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

const int kSlots = PingMonitorSettings{}.window;
const QColor kLossRed(0xEF, 0x44, 0x44);
const QColor kNotSentAmber(0xF5, 0x9E, 0x0B);

QColor lossColor(std::optional<double> loss) {
    if (!loss) {
        return tarvikTheme().muted;
    }
    if (*loss == 0) {
        return tarvikTheme().primary;
    }
    return *loss < 2 ? kNotSentAmber : kLossRed;
}

// Each setter changes only what differs: a style sheet set again re-polishes its widget, and every
// change is an event a screen reader may announce.
void retext(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

void rename(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
}

void restyle(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) {
        widget->setStyleSheet(sheet);
    }
}

struct Notice {
    QString title;
    QString body;
};

// Every attempt so far failed before it left this device.
bool nothingSent(const PingSnapshot& snapshot) {
    return snapshot.attempts > 0 && snapshot.errors == snapshot.attempts;
}

Notice blockedNotice(const PingSnapshot& snapshot) {
    switch (snapshot.latest()->outcome) {
        case PingOutcome::dnsFailure:
            return {QStringLiteral("That host name could not be found"),
                    QStringLiteral("No address could be looked up for \"%1\", so no probe has "
                                   "left this device. Check the spelling, or enter an IP address "
                                   "such as %2. This says nothing about your connection quality "
                                   "\u2014 nothing was measured.")
                        .arg(snapshot.host, pingMonitorDefaultHost())};
        case PingOutcome::permissionDenied:
            return {QStringLiteral("Local network access was blocked"), localAccessBlockedBody()};
        default:
            // A router that answers "unreachable" to an echo counts as loss, not here: that
            // echo left this device.
            return {QStringLiteral("No probe could be sent"),
                    (snapshot.method == PingMethod::icmpEcho
                         ? QStringLiteral("Every echo failed before it left this device \u2014 "
                                          "there is no route to %1 from here right now.")
                         : QStringLiteral("Every attempt failed before it reached the network "
                                          "\u2014 there is no route to %1 from this device right "
                                          "now."))
                            .arg(snapshot.host) +
                        QStringLiteral(" That is a connectivity failure, not packet loss, so no "
                                       "loss rate is shown: nothing was measured to lose.")};
    }
}

QString scopeLine(const PingSnapshot& snapshot) {
    QString line = QStringLiteral("Last %1 of %2 probes shown \u00b7 since start: ")
                       .arg(snapshot.summary.sent)
                       .arg(kSlots);
    const int sent = snapshot.attempts - snapshot.errors;
    if (sent == 0 && snapshot.errors > 0) {
        return line +
               QStringLiteral("none of %1 %2 could be sent")
                   .arg(snapshot.errors)
                   .arg(snapshot.errors == 1 ? QStringLiteral("probe") : QStringLiteral("probes"));
    }
    line += QStringLiteral("%1 sent, %2 lost")
                .arg(sent)
                .arg(formatLossPercent(snapshot.lossSinceStart()));
    if (snapshot.errors > 0) {
        line += QStringLiteral(" \u00b7 %1 could not be sent").arg(snapshot.errors);
    }
    return line;
}

// "10.0.0.1" for an echo, "10.0.0.1:443" for a connect.
QString target(const PingSnapshot& snapshot) {
    return snapshot.method == PingMethod::icmpEcho
               ? snapshot.host
               : QStringLiteral("%1:%2").arg(snapshot.host).arg(snapshot.port);
}

constexpr qsizetype kOutagesShown = 4;
constexpr std::size_t kMostHosts = 4;

QString clockTime(const PingSnapshot& snapshot, std::chrono::milliseconds at) {
    return QDateTime::fromMSecsSinceEpoch(snapshot.startedAtMs + at.count())
        .toString(QStringLiteral("HH:mm:ss"));
}

// "14:02:07 – 14:02:28 · 21 s without an answer", or "since 14:02:07 · 12 s so far".
QString outageLine(const PingSnapshot& snapshot, const PingOutage& outage) {
    if (!outage.ended) {
        return QStringLiteral("Since %1 · %2 so far, no answer")
            .arg(clockTime(snapshot, outage.began),
                 formatOutageDuration(outage.duration(snapshot.elapsed)));
    }
    return QStringLiteral("%1 – %2 · %3 without an answer")
        .arg(clockTime(snapshot, outage.began), clockTime(snapshot, *outage.ended),
             formatOutageDuration(outage.duration(*outage.ended)));
}

// One outage of one host's session, for the list under the strip.
struct OutageEntry {
    const PingSnapshot* snapshot;
    PingOutage outage;

    qint64 beganAtMs() const { return snapshot->startedAtMs + outage.began.count(); }
};

// The labels of an outage list, filled again on every beat while the number of rows stays.
struct OutageLabels {
    QLabel* count = nullptr;
    QList<QLabel*> rows;
    QLabel* earlier = nullptr;
};

// "N outages", a row for each of the newest few (a long session keeps only the last few in view)
// and "and N earlier" when there are more; absent when there is no outage. showOutages fills it.
QWidget* outageList(qsizetype count, OutageLabels& labels, QWidget* parent) {
    if (count == 0) {
        return nullptr;
    }
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("pingOutageList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    labels.count = textLabel({}, Tone::normal, TextSize::body, list);
    rows->addWidget(labels.count);
    for (qsizetype i = 0; i < std::min(count, kOutagesShown); ++i) {
        auto* row = textLabel({}, Tone::normal, TextSize::small, list);
        row->setObjectName(QStringLiteral("pingOutageRow"));
        rows->addWidget(row);
        labels.rows.append(row);
    }
    if (count > kOutagesShown) {
        labels.earlier = textLabel({}, Tone::muted, TextSize::small, list);
        rows->addWidget(labels.earlier);
    }
    return list;
}

// The newest outages first, an ongoing one in red; `named` puts the host before each when several
// hosts share the list.
void showOutages(const OutageLabels& labels, QList<OutageEntry> entries, bool named) {
    if (labels.count == nullptr) {
        return;  // no list
    }
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const OutageEntry& a, const OutageEntry& b) { return a.beganAtMs() > b.beganAtMs(); });
    retext(labels.count, entries.size() == 1 ? QStringLiteral("1 outage")
                                             : QStringLiteral("%1 outages").arg(entries.size()));
    for (qsizetype i = 0; i < labels.rows.size() && i < entries.size(); ++i) {
        const OutageEntry& entry = entries[i];
        QString line = outageLine(*entry.snapshot, entry.outage);
        if (named) {
            line = entry.snapshot->host + QStringLiteral(" · ") + line;
        }
        retext(labels.rows[i], line);
        restyle(labels.rows[i], entry.outage.isOver()
                                    ? QString()
                                    : QStringLiteral("color: %1;").arg(kLossRed.name()));
    }
    if (labels.earlier != nullptr) {
        retext(labels.earlier,
               QStringLiteral("and %1 earlier").arg(entries.size() - kOutagesShown));
    }
}

QList<OutageEntry> outagesOf(const PingSnapshot& snapshot) {
    QList<OutageEntry> entries;
    for (const PingOutage& outage : snapshot.outages) {
        entries.append({&snapshot, outage});
    }
    return entries;
}

QString latestLine(const PingSnapshot& snapshot) {
    const std::optional<PingSample> latest = snapshot.latest();
    if (!latest) {
        return QStringLiteral("No probe has completed yet.");
    }
    QString line = QStringLiteral("Probe %1 to %2 \u2014 %3")
                       .arg(latest->seq)
                       .arg(target(snapshot), pingOutcomeWords(latest->outcome));
    if (latest->rttMs) {
        line += QStringLiteral(" in ") + formatMs(latest->rttMs);
    }
    return line + u'.';
}

QString idleBody(PingMethod method) {
    const QString intro = QStringLiteral(
        "A speed test averages over a few seconds, which hides a burst of dropped packets "
        "completely. This watches one host continuously and shows every single result, so a "
        "drop looks like a drop.\n\n");
    const QString how =
        method == PingMethod::icmpEcho
            ? QStringLiteral(
                  "Tarvik sends an ICMP echo request, as ping does, to the host above "
                  "once a second and times the reply.")
            : QStringLiteral(
                  "Tarvik opens a TCP connection to the host and port above once a "
                  "second and times the handshake.");
    return intro + how +
           QStringLiteral(
               " Nothing is sent until you press Start, and probing stops as soon as "
               "you leave this screen.");
}

QString methodParagraph(PingMethod method) {
    if (method == PingMethod::icmpEcho) {
        return QStringLiteral(
            "This is an ICMP echo, the packet ping sends. Tarvik sends one echo request to the "
            "host you chose and times the reply from the moment this computer's kernel received "
            "it, so it agrees with ping in a terminal. A host or firewall that drops ICMP looks "
            "like loss here; TCP connect reaches such a host on a port it serves.");
    }
    return QStringLiteral(
        "This is a TCP connect probe, not an ICMP ping. Tarvik opens a connection to the host and "
        "port you chose, times the handshake, and closes it. It reaches hosts that drop ICMP; "
        "ping in a terminal measures the same round trip with a different packet, which a "
        "network may treat differently, so the two will not agree exactly.\n\nA connection "
        "that is REFUSED still counts as answered: a refusal means the host sent a reply back, "
        "so it is reachable \u2014 it simply is not listening on that port.");
}

QString wholeOrOneDecimal(double seconds) {
    return seconds == std::floor(seconds) ? QString::number(qint64(seconds))
                                          : QString::number(seconds, 'f', 1);
}

// A figure over its caption, added to `row`; the figure is returned empty for showStat.
QLabel* stat(const QString& caption, const char* key, QHBoxLayout* row, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* figure = figureLabel({}, 17, Tone::normal, box);
    figure->setAlignment(Qt::AlignHCenter);
    figure->setWordWrap(false);
    if (key != nullptr) {
        figure->setObjectName(QString::fromLatin1(key));
    }
    auto* label = textLabel(caption, Tone::muted, TextSize::small, box);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(figure);
    layout->addWidget(label);
    row->addWidget(box, 1);
    return figure;
}

// Readers hear the figure with its meaning, "Minimum 0.04 ms".
void showStat(QLabel* figure, const QString& meaning, std::optional<double> ms) {
    retext(figure, formatMs(ms));
    rename(figure, meaning + QLatin1Char(' ') + formatMs(ms));
}

// The newest attempt in a few characters: "12.3 ms", or what became of it.
QString latestShort(const PingSnapshot& snapshot) {
    const std::optional<PingSample> latest = snapshot.latest();
    if (!latest) {
        return QStringLiteral("waiting");
    }
    return latest->rttMs ? formatMs(latest->rttMs) : pingOutcomeWords(latest->outcome);
}

QList<double> answeredTimes(const PingSnapshot& snapshot) {
    QList<double> times;
    for (const PingSample& sample : snapshot.samples) {
        if (isAnswered(sample.outcome) && sample.rttMs) {
            times.append(*sample.rttMs);
        }
    }
    return times;
}

QWidget* legendDot(const QColor& color, const QString& label, QWidget* parent) {
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* dot = new QLabel(item);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color.name()));
    dot->setAccessibleName(label + QStringLiteral(" mark"));
    row->addWidget(dot, 0, Qt::AlignVCenter);
    auto* text = textLabel(label, Tone::muted, TextSize::small, item);
    text->setWordWrap(false);
    row->addWidget(text);
    return item;
}

}  // namespace

PingMonitorScreen::PingMonitorScreen(const ScreenContext& context,
                                     PingMonitorController& controller, QWidget* parent)
    : Screen(context, QStringLiteral("Ping Monitor"), parent),
      _controller(controller),
      _method(controller.defaultMethod()) {
    setObjectName(QStringLiteral("pingMonitorScreen"));
    _hosts.push_back(HostSlot{.host = pingMonitorDefaultHost(), .controller = &_controller});
    connect(&_controller, &PingMonitorController::changed, this,
            &PingMonitorScreen::refreshWhenVisible);
    _rebuild();
}

PingMonitorScreen::~PingMonitorScreen() = default;

void PingMonitorScreen::onRemoved() {
    // Probing lives only while this screen is open.
    for (HostSlot& slot : _hosts) {
        disconnect(slot.controller, nullptr, this, nullptr);
        slot.controller->stop();
    }
}

void PingMonitorScreen::_startHost(std::size_t index) {
    HostSlot& slot = _hosts[index];
    const QString host = slot.host.trimmed();
    slot.hostError = pingHostError(host);
    const bool tcp = _method == PingMethod::tcpConnect;
    const std::optional<int> port = parsePingPort(_port);
    _portError = port || !tcp ? std::nullopt
                              : std::optional(QStringLiteral("Enter a port between 1 and 65535."));
    if (slot.hostError || _portError) {
        _rebuild();
        return;
    }
    slot.controller->start(host, port.value_or(0), _method);  // rebuilds through changed()
}

void PingMonitorScreen::_stop() {
    _controller.stop();
}

void PingMonitorScreen::_addHost() {
    if (_hosts.size() >= kMostHosts) {
        return;
    }
    std::unique_ptr<PingMonitorController> sibling = _controller.sibling();
    PingMonitorController* const controller = sibling.get();
    connect(controller, &PingMonitorController::changed, this,
            &PingMonitorScreen::refreshWhenVisible);
    _hosts.push_back(HostSlot{.owned = std::move(sibling), .controller = controller});
    _rebuild();
}

void PingMonitorScreen::_removeHost(std::size_t index) {
    if (index == 0 || index >= _hosts.size()) {
        return;  // the first host is the screen's own
    }
    _hosts.erase(_hosts.begin() + std::ptrdiff_t(index));  // its session ends with it
    _rebuild();
}

bool PingMonitorScreen::_anyRunning() const {
    return std::any_of(_hosts.begin(), _hosts.end(),
                       [](const HostSlot& slot) { return slot.controller->isRunning(); });
}

QString PingMonitorScreen::_structure() const {
    QString shape;
    qsizetype outages = 0;
    for (const HostSlot& slot : _hosts) {
        const std::optional<PingSnapshot>& snapshot = slot.controller->snapshot();
        shape += slot.controller->isRunning() ? u'R' : u'-';
        shape += snapshot ? u'S' : u'-';
        outages += snapshot ? snapshot->outages.size() : 0;
    }
    // The outage list holds a row for each of the newest few, then "and N earlier".
    shape += QString::number(std::min(outages, kOutagesShown + 1));
    const std::optional<PingSnapshot>& snapshot = _controller.snapshot();
    if (_hosts.size() == 1 && snapshot) {
        // The trend line or its placeholder; the notice of a session that sends nothing.
        shape += answeredTimes(*snapshot).size() >= 2 ? u'T' : u'-';
        if (nothingSent(*snapshot)) {
            const Notice notice = blockedNotice(*snapshot);
            shape += notice.title + notice.body;
        }
    }
    return shape;
}

void PingMonitorScreen::refresh() {
    if (_structure() != _builtFor) {
        _rebuild();
        return;
    }
    for (const std::function<void()>& update : _updates) {
        update();
    }
}

void PingMonitorScreen::_live(std::function<void()> update) {
    update();
    _updates.push_back(std::move(update));
}

void PingMonitorScreen::_rebuild() {
    _updates.clear();  // their widgets go with the old body
    _builtFor = _structure();
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    column->setSpacing(12);
    _buildTarget(column);
    if (_hosts.size() > 1) {
        _buildHosts(column);
        _buildSharedChart(column);
    } else if (const std::optional<PingSnapshot>& snapshot = _controller.snapshot()) {
        if (nothingSent(*snapshot)) {
            _buildBlocked(column, *snapshot);
        }
        _buildLoss(column);
        _buildChart(column, *snapshot);
        _buildStats(column);
    } else {
        _buildIdle(column);
    }
    _buildNote(column);
    column->addStretch();
    setBody(content);
}

void PingMonitorScreen::_buildTarget(QVBoxLayout* column) {
    // With several hosts each row holds its own host field and button; the method and the port
    // stay here, shared by all.
    const bool several = _hosts.size() > 1;
    const bool running = several ? _anyRunning() : _controller.isRunning();
    auto* card = new Card(column->parentWidget());
    card->setObjectName(QStringLiteral("pingTargetCard"));
    _buildMethodChoice(card);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    if (!several) {
        auto* host = new TextField(QStringLiteral("Host"), _hosts[0].host, card);
        host->setObjectName(QStringLiteral("pingHostField"));
        host->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                          Qt::ImhNoPredictiveText);
        host->setError(_hosts[0].hostError);
        host->setEnabled(!running);
        connect(host->edit(), &QLineEdit::textChanged, this,
                [this](const QString& t) { _hosts[0].host = t; });
        connect(host->edit(), &QLineEdit::returnPressed, this, &PingMonitorScreen::_start);
        fields->addWidget(host, 3, Qt::AlignTop);
    }
    if (_method == PingMethod::tcpConnect) {
        auto* port = new TextField(QStringLiteral("Port"), _port, card);
        port->setObjectName(QStringLiteral("pingPortField"));
        port->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
        port->edit()->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,5}")), port));
        port->setError(_portError);
        port->setEnabled(!running);
        connect(port->edit(), &QLineEdit::textChanged, this,
                [this](const QString& t) { _port = t; });
        connect(port->edit(), &QLineEdit::returnPressed, this, &PingMonitorScreen::_start);
        fields->addWidget(port, 1, Qt::AlignTop);
    }
    card->body()->addLayout(fields);
    if (_hosts.size() < kMostHosts) {
        auto* add = new ActionButton(QStringLiteral("Watch another host"), ButtonKind::text, card);
        add->setObjectName(QStringLiteral("pingAddHostButton"));
        add->setToolTip(
            QStringLiteral("Up to %1 hosts at once, each started on its own.").arg(kMostHosts));
        connect(add, &QPushButton::clicked, this, &PingMonitorScreen::_addHost);
        card->body()->addWidget(add, 0, Qt::AlignLeft);
    }
    if (several) {
        column->addWidget(card);
        return;
    }
    auto* button = new ActionButton(running ? QStringLiteral("Stop") : QStringLiteral("Start"),
                                    running ? ButtonKind::outlined : ButtonKind::primary, card);
    button->setObjectName(QStringLiteral("pingStartButton"));
    button->setAccessibleName(running ? QStringLiteral("Stop ping") : QStringLiteral("Start ping"));
    const TarvikTheme& theme = tarvikTheme();
    button->setIcon(running ? tarvikIcon(Icon::stop, theme.primary, 20)
                            : tarvikIcon(Icon::play, theme.onPrimary, 20));
    connect(button, &QPushButton::clicked, this,
            running ? &PingMonitorScreen::_stop : &PingMonitorScreen::_start);
    card->body()->addWidget(button);
    column->addWidget(card);
}

void PingMonitorScreen::_buildMethodChoice(Card* card) {
    const bool running = _anyRunning();
    const IcmpAccess& access = _controller.icmpAccess();
    auto* group = new QWidget(card);
    readAsGroup(group, QStringLiteral("Ping method"));
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const PingMethod method : {PingMethod::icmpEcho, PingMethod::tcpConnect}) {
        auto* chip = new ChoiceChip(pingMethodLabel(method), method == _method, group);
        chip->setObjectName(method == PingMethod::icmpEcho ? QStringLiteral("pingMethodIcmp")
                                                           : QStringLiteral("pingMethodTcp"));
        const bool offered = method == PingMethod::tcpConnect || access.available();
        chip->setEnabled(!running && offered);
        if (!offered || running) {
            // Dimmed, with the reason at hand: out of reach here, or locked while a session runs.
            chip->setStyleSheet(QStringLiteral("color: %1;").arg(tarvikTheme().muted.name()));
            chip->setToolTip(!offered ? access.unavailableReason
                                      : QStringLiteral("The method stays as it is while the "
                                                       "session runs; press Stop to change it."));
        }
        connect(chip, &ChoiceChip::chosen, this, [this, method] {
            _method = method;
            _portError.reset();
            _rebuild();
        });
        row->addWidget(chip);
    }
    row->addStretch();
    card->body()->addWidget(group);
    if (!access.available()) {
        auto* reason = textLabel(access.unavailableReason, Tone::muted, TextSize::small, card);
        reason->setObjectName(QStringLiteral("pingIcmpUnavailable"));
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card->body()->addWidget(reason);
    }
}

void PingMonitorScreen::_buildIdle(QVBoxLayout* column) {
    auto* notice = new NoticeCard(tarvikIcon(Icon::monitoring, tarvikTheme().primary, 28),
                                  QStringLiteral("Is it dropping, or just slow?"),
                                  idleBody(_method), column->parentWidget());
    notice->setObjectName(QStringLiteral("pingIdleCard"));
    column->addWidget(notice);
}

void PingMonitorScreen::_buildBlocked(QVBoxLayout* column, const PingSnapshot& snapshot) {
    const Notice text = blockedNotice(snapshot);
    auto* notice = new NoticeCard(tarvikIcon(Icon::error, kNotSentAmber, 28), text.title, text.body,
                                  column->parentWidget());
    notice->setObjectName(QStringLiteral("pingBlockedCard"));
    column->addWidget(notice);
}

void PingMonitorScreen::_buildLoss(QVBoxLayout* column) {
    auto* card = new Card(column->parentWidget());
    card->setObjectName(QStringLiteral("pingLossCard"));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* value = figureLabel({}, 34, Tone::normal, card);
    value->setObjectName(QStringLiteral("pingLossValue"));
    value->setWordWrap(false);
    row->addWidget(value, 0, Qt::AlignBaseline);
    row->addWidget(textLabel(QStringLiteral("packet loss"), Tone::muted, TextSize::body, card), 0,
                   Qt::AlignBaseline);
    row->addStretch();
    if (_controller.isRunning()) {
        auto* spinner = new Spinner(16, tarvikTheme().primary, card);
        spinner->setObjectName(QStringLiteral("pingRunningSpinner"));
        row->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    card->body()->addLayout(row);
    auto* headline = textLabel({}, Tone::normal, TextSize::body, card);
    headline->setObjectName(QStringLiteral("pingLossHeadline"));
    card->body()->addWidget(headline);
    auto* scope = textLabel({}, Tone::muted, TextSize::small, card);
    scope->setObjectName(QStringLiteral("pingScopeLine"));
    card->body()->addWidget(scope);
    column->addWidget(card);
    _live([this, value, headline, scope] {
        const PingSnapshot& snapshot = *_controller.snapshot();
        const std::optional<double> loss = snapshot.summary.lossPercent;
        retext(value, formatLossPercent(loss));
        rename(value, QStringLiteral("Packet loss ") + formatLossPercent(loss));
        restyle(value, QStringLiteral("font-size: 34px; font-weight: 700; color: %1;")
                           .arg(lossColor(loss).name()));
        retext(headline, lossHeadline(snapshot.summary));
        retext(scope, scopeLine(snapshot));
    });
}

void PingMonitorScreen::_buildChart(QVBoxLayout* column, const PingSnapshot& snapshot) {
    auto* card = new Card(column->parentWidget());
    card->setObjectName(QStringLiteral("pingChartCard"));
    card->body()->setSpacing(10);
    card->body()->addWidget(
        textLabel(QStringLiteral("Round trip"), Tone::normal, TextSize::title, card));
    Sparkline* line = nullptr;
    if (answeredTimes(snapshot).size() >= 2) {
        line = new Sparkline(56, card);
        line->setObjectName(QStringLiteral("pingSparkline"));
        line->setAccessibleName(QStringLiteral("Round trip of the answered probes"));
        line->setValueFormat([](double ms) { return formatMs(ms); });
        card->body()->addWidget(line);
    } else {
        auto* placeholder = textLabel(
            QStringLiteral("Two answered probes are needed before a trend line means anything."),
            Tone::muted, TextSize::small, card);
        placeholder->setObjectName(QStringLiteral("pingSparklinePlaceholder"));
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setMinimumHeight(56);
        card->body()->addWidget(placeholder);
    }
    auto* strip = new ProbeStrip(kSlots, 14, card);
    strip->setObjectName(QStringLiteral("pingProbeStrip"));
    card->body()->addWidget(strip);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(14);
    legend->addWidget(legendDot(tarvikTheme().primary, QStringLiteral("answered"), card));
    legend->addWidget(legendDot(kLossRed, QStringLiteral("no answer (loss)"), card));
    legend->addWidget(legendDot(kNotSentAmber, QStringLiteral("could not be sent"), card));
    legend->addStretch();
    card->body()->addLayout(legend);
    OutageLabels outages;
    if (QWidget* list = outageList(snapshot.outages.size(), outages, card)) {
        card->body()->addWidget(list);
    }
    auto* caption = textLabel(QStringLiteral("Each mark below the line is one probe, oldest on the "
                                             "left. The line above plots only the probes that "
                                             "were answered."),
                              Tone::muted, TextSize::small, card);
    caption->setObjectName(QStringLiteral("pingChartCaption"));
    card->body()->addWidget(caption);
    column->addWidget(card);
    _live([this, line, strip, outages] {
        const PingSnapshot& now = *_controller.snapshot();
        if (line != nullptr) {
            line->setValues(answeredTimes(now));
        }
        strip->setSamples(now.samples);
        showOutages(outages, outagesOf(now), false);
    });
}

void PingMonitorScreen::_buildHosts(QVBoxLayout* column) {
    auto* card = new Card(column->parentWidget());
    card->setObjectName(QStringLiteral("pingHostsCard"));
    card->body()->setSpacing(8);
    for (std::size_t i = 0; i < _hosts.size(); ++i) {
        if (i > 0) {
            card->body()->addWidget(horizontalRule(card));
        }
        _buildHostRow(card, i);
    }
    column->addWidget(card);
}

void PingMonitorScreen::_buildHostRow(Card* card, std::size_t index) {
    HostSlot& slot = _hosts[index];
    const QString n = QString::number(index + 1);
    const bool running = slot.controller->isRunning();
    const std::optional<PingSnapshot>& snapshot = slot.controller->snapshot();
    // A running host takes one line and its strip, so four fit beside the chart; a host to be
    // started shows its field.
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* dot = new QLabel(card);
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;")
                           .arg(pingHostColor(qsizetype(index)).name()));
    top->addWidget(dot, 0, Qt::AlignVCenter);
    // The loss and the latest: on the host's line while it runs, on a line of their own after.
    QHBoxLayout* const figures = running ? top : snapshot ? new QHBoxLayout : nullptr;
    if (running) {
        auto* name = new ElidedLabel(snapshot ? target(*snapshot) : slot.host.trimmed(), 1, card);
        name->setObjectName(QStringLiteral("pingHostName") + n);
        top->addWidget(name, 1);
    } else {
        auto* field = new TextField(QStringLiteral("Host %1").arg(n), slot.host, card);
        field->setObjectName(QStringLiteral("pingHostField") + n);
        field->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                           Qt::ImhNoPredictiveText);
        field->setError(slot.hostError);
        connect(field->edit(), &QLineEdit::textChanged, this,
                [this, index](const QString& t) { _hosts[index].host = t; });
        connect(field->edit(), &QLineEdit::returnPressed, this,
                [this, index] { _startHost(index); });
        top->addWidget(field, 1, Qt::AlignVCenter);
    }
    QLabel* lossLabel = nullptr;
    QLabel* latest = nullptr;
    if (snapshot) {
        figures->setSpacing(10);
        lossLabel = textLabel({}, Tone::normal, TextSize::small, card);
        lossLabel->setObjectName(QStringLiteral("pingHostLoss") + n);
        lossLabel->setWordWrap(false);
        figures->addWidget(lossLabel, 0, Qt::AlignVCenter);
        latest = textLabel({}, Tone::muted, TextSize::small, card);
        latest->setObjectName(QStringLiteral("pingHostLatest") + n);
        latest->setWordWrap(false);
        figures->addWidget(latest, 0, Qt::AlignVCenter);
    }
    auto* button = new ActionButton(running ? QStringLiteral("Stop") : QStringLiteral("Start"),
                                    running ? ButtonKind::text : ButtonKind::primary, card);
    button->setObjectName(QStringLiteral("pingHostButton") + n);
    connect(button, &QPushButton::clicked, this, [this, index, running] {
        if (running) {
            _hosts[index].controller->stop();
        } else {
            _startHost(index);
        }
    });
    top->addWidget(button, 0, Qt::AlignVCenter);
    // Named by the host as typed so far, which a beat of another host's session brings up to date.
    _live([this, index, button, running] {
        rename(button,
               (running ? QStringLiteral("Stop watching %1") : QStringLiteral("Start watching %1"))
                   .arg(_hosts[index].host.trimmed()));
    });
    if (index > 0 && !running) {
        auto* remove = new ActionButton(QStringLiteral("Remove"), ButtonKind::text, card);
        remove->setObjectName(QStringLiteral("pingRemoveHost") + n);
        connect(remove, &QPushButton::clicked, this, [this, index] { _removeHost(index); });
        top->addWidget(remove, 0, Qt::AlignVCenter);
    }
    card->body()->addLayout(top);
    if (!snapshot) {
        return;
    }
    if (!running) {
        figures->addStretch();
        card->body()->addLayout(figures);
    }
    auto* strip = new ProbeStrip(kSlots, 10, card);
    strip->setObjectName(QStringLiteral("pingHostStrip") + n);
    card->body()->addWidget(strip);
    _live([this, index, lossLabel, latest, strip] {
        const PingSnapshot& now = *_hosts[index].controller->snapshot();
        const std::optional<double> loss = now.summary.lossPercent;
        retext(lossLabel, formatLossPercent(loss) + QStringLiteral(" loss"));
        restyle(lossLabel, QStringLiteral("color: %1;").arg(lossColor(loss).name()));
        retext(latest, QStringLiteral("latest ") + latestShort(now));
        strip->setSamples(now.samples);
    });
}

void PingMonitorScreen::_buildSharedChart(QVBoxLayout* column) {
    // The lines of the hosts started so far, in the rows' order, and their outages.
    const auto trends = [this] {
        QList<HostTrend> lines;
        for (std::size_t i = 0; i < _hosts.size(); ++i) {
            if (const std::optional<PingSnapshot>& snapshot = _hosts[i].controller->snapshot()) {
                lines.append({pingHostColor(qsizetype(i)), answeredTimes(*snapshot)});
            }
        }
        return lines;
    };
    const auto outages = [this] {
        QList<OutageEntry> entries;
        for (const HostSlot& slot : _hosts) {
            if (const std::optional<PingSnapshot>& snapshot = slot.controller->snapshot()) {
                entries.append(outagesOf(*snapshot));
            }
        }
        return entries;
    };
    if (trends().isEmpty()) {
        return;  // nothing started yet
    }
    auto* card = new Card(column->parentWidget());
    card->setObjectName(QStringLiteral("pingChartCard"));
    card->body()->setSpacing(8);
    card->body()->addWidget(
        textLabel(QStringLiteral("Round trip"), Tone::normal, TextSize::title, card));
    auto* chart = new HostTrendChart(56, card);
    chart->setObjectName(QStringLiteral("pingTrendChart"));
    card->body()->addWidget(chart);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(10);
    legend->addWidget(legendDot(tarvikTheme().primary, QStringLiteral("answered"), card));
    legend->addWidget(legendDot(kLossRed, QStringLiteral("no answer"), card));
    legend->addWidget(legendDot(kNotSentAmber, QStringLiteral("not sent"), card));
    legend->addStretch();
    card->body()->addLayout(legend);
    OutageLabels outageLabels;
    if (QWidget* list = outageList(outages().size(), outageLabels, card)) {
        card->body()->addWidget(list);
    }
    auto* caption =
        textLabel(QStringLiteral("One line a host, in its row's colour, on one logarithmic scale; "
                                 "each row's marks are its probes, oldest on the left."),
                  Tone::muted, TextSize::small, card);
    caption->setObjectName(QStringLiteral("pingChartCaption"));
    card->body()->addWidget(caption);
    column->addWidget(card);
    _live([chart, outageLabels, trends, outages] {
        chart->setTrends(trends());
        showOutages(outageLabels, outages(), true);
    });
}

void PingMonitorScreen::_buildStats(QVBoxLayout* column) {
    auto* card = new Card(column->parentWidget());
    card->setObjectName(QStringLiteral("pingStatsCard"));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    struct Figure {
        std::optional<double> PingSummary::*ms;
        const char* caption;
        const char* meaning;
        const char* key;
        QLabel* label = nullptr;
    };
    QList<Figure> figures{{&PingSummary::minMs, "min", "Minimum", nullptr},
                          {&PingSummary::meanMs, "avg", "Average", "pingAvg"},
                          {&PingSummary::maxMs, "max", "Maximum", nullptr},
                          {&PingSummary::jitterMs, "jitter", "Jitter", "pingJitter"}};
    for (Figure& f : figures) {
        f.label = stat(QString::fromLatin1(f.caption), f.key, row, card);
    }
    card->body()->addLayout(row);
    auto* latest = textLabel({}, Tone::normal, TextSize::small, card);
    latest->setObjectName(QStringLiteral("pingLatestLine"));
    card->body()->addWidget(latest);
    column->addWidget(card);
    _live([this, figures, latest] {
        const PingSnapshot& snapshot = *_controller.snapshot();
        for (const Figure& f : figures) {
            showStat(f.label, QString::fromLatin1(f.meaning), snapshot.summary.*f.ms);
        }
        retext(latest, latestLine(snapshot));
    });
}

void PingMonitorScreen::_buildNote(QVBoxLayout* column) {
    const double seconds = double(_controller.probeTimeout().count()) / 1000.0;
    auto* note = textLabel(
        methodParagraph(_method) +
            QStringLiteral(
                " Only a probe that gets no answer within %1 s counts as loss. A probe that could "
                "not be sent at all (no route, unknown host name, blocked by the system) is "
                "counted separately and left out of the loss rate, because it says nothing about "
                "whether packets are being dropped.\n\nProbes run only while this screen is "
                "open. If the host you chose is on the internet rather than on your own network, "
                "this traffic leaves your local network to reach it.")
                .arg(wholeOrOneDecimal(seconds)),
        Tone::muted, TextSize::small, column->parentWidget());
    note->setObjectName(QStringLiteral("pingMethodNote"));
    column->addWidget(note);
}

}  // namespace tarvik
