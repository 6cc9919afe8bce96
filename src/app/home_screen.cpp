#include "app/home_screen.h"

#include "app/tarvik_app.h"
#include "client/ui/discovery_screen.h"
#include "core/format.h"
#include "core/relative_time.h"
#include "core/ui/action_button.h"
#include "core/ui/card.h"
#include "core/ui/icons.h"
#include "core/ui/labels.h"
#include "core/ui/list_tile.h"
#include "core/ui/navigation_stack.h"
#include "core/ui/settings_screen.h"
#include "core/ui/theme.h"
#include "history/history_store.h"
#include "platform/platform_services.h"
#include "server/ui/server_screen.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <functional>

namespace tarvik {

namespace {

using OpenScreen = std::function<Screen*(const ScreenContext&)>;

struct ToolEntry {
    const char* key;
    Icon icon;
    QString title;
    QString subtitle;
    OpenScreen open;  // empty while that tool is not part of the app
};

QList<ToolEntry> toolTiles() {
    return {
        {"toolInternet",
         Icon::internet,
         QStringLiteral("Internet Speed"),
         QStringLiteral("Your connection to the wider internet"),
         {}},
        {"toolDevices",
         Icon::devices,
         QStringLiteral("Devices"),
         QStringLiteral("What's on this network right now"),
         {}},
        {"toolPingMonitor",
         Icon::ping,
         QStringLiteral("Ping Monitor"),
         QStringLiteral("Watch for drops, not just slowness"),
         {}},
        {"toolMonitoring",
         Icon::monitoring,
         QStringLiteral("Monitoring"),
         QStringLiteral("Scheduled re-tests that spot regressions"),
         {}},
        {"toolHistory",
         Icon::history,
         QStringLiteral("History"),
         QStringLiteral("Past results on this device"),
         {}},
        {"toolSettings", Icon::settings, QStringLiteral("Settings"),
         QStringLiteral("Device name and app info"),
         [](const ScreenContext& c) -> Screen* { return new SettingsScreen(c); }},
    };
}

// A label cut to `lines` lines with an ellipsis at the end of the last one.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, int lines, QWidget* parent)
        : QLabel(parent), _full(text), _lines(lines) {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(1);
        setFixedHeight(fontMetrics().lineSpacing() * lines);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setText(_elide(width()));
    }

private:
    QString _elide(int width) const {
        const QFontMetrics metrics = fontMetrics();
        QStringList out;
        QString rest = _full;
        for (int line = 0; line < _lines && !rest.isEmpty(); ++line) {
            if (line == _lines - 1 || metrics.horizontalAdvance(rest) <= width) {
                out << metrics.elidedText(rest, Qt::ElideRight, width);
                break;
            }
            // The longest run of whole words that fits.
            int cut = rest.size();
            while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > width) {
                const int space = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
                cut = space > 0 ? space : cut - 1;
            }
            cut = qMax(cut, 1);
            out << rest.left(cut);
            rest = rest.mid(cut).trimmed();
        }
        return out.join(QLatin1Char('\n'));
    }

    QString _full;
    int _lines;
};

// Tiles at most 200 wide and 118 high, 10 apart; as many columns as that allows.
class ToolGrid : public QWidget {
public:
    static constexpr int kMaxTileWidth = 200;
    static constexpr int kTileHeight = 118;
    static constexpr int kGap = 10;

    explicit ToolGrid(QWidget* parent) : QWidget(parent), _grid(new QGridLayout(this)) {
        _grid->setContentsMargins(0, 0, 0, 0);
        _grid->setSpacing(kGap);
    }

    void addTile(QWidget* tile) {
        tile->setFixedHeight(kTileHeight);
        _tiles << tile;
        _arrange(_columnsFor(width()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int columns = _columnsFor(width());
        if (columns != _columns) {
            _arrange(columns);
        }
    }

private:
    static int _columnsFor(int width) {
        return qMax(1, (width + kGap + kMaxTileWidth + kGap - 1) / (kMaxTileWidth + kGap));
    }

    void _arrange(int columns) {
        _columns = columns;
        for (QWidget* tile : _tiles) {
            _grid->removeWidget(tile);
        }
        for (int c = 0; c < _grid->columnCount(); ++c) {
            _grid->setColumnStretch(c, 0);
        }
        for (int i = 0; i < _tiles.size(); ++i) {
            _grid->addWidget(_tiles[i], i / columns, i % columns);
        }
        for (int c = 0; c < columns; ++c) {
            _grid->setColumnStretch(c, 1);
        }
    }

    QGridLayout* _grid;
    QList<QWidget*> _tiles;
    int _columns = 0;
};

Card* toolTile(const ToolEntry& tool, QWidget* parent) {
    auto* tile = new Card(parent);
    tile->setObjectName(QString::fromLatin1(tool.key));
    tile->setClickable(bool(tool.open));
    tile->setEnabled(bool(tool.open));
    tile->body()->setContentsMargins(14, 12, 14, 12);
    tile->body()->setSpacing(4);
    auto* icon = new QLabel(tile);
    // A tool this build does not have yet is shown, dimmed, so the grid keeps its shape.
    const bool available = bool(tool.open);
    const TarvikTheme& theme = tarvikTheme();
    icon->setPixmap(
        tarvikIcon(tool.icon, available ? theme.primary : theme.muted, 24).pixmap(24, 24));
    auto* title = new ElidedLabel(tool.title, 1, tile);
    title->setObjectName(QStringLiteral("tileTitle"));
    title->setProperty("textSize", QStringLiteral("heading"));
    title->setProperty("tone", available ? QStringLiteral("normal") : QStringLiteral("muted"));
    auto* subtitle = new ElidedLabel(tool.subtitle, 2, tile);
    subtitle->setObjectName(QStringLiteral("tileSubtitle"));
    subtitle->setProperty("tone", QStringLiteral("muted"));
    subtitle->setProperty("textSize", QStringLiteral("small"));
    tile->body()->addWidget(icon);
    tile->body()->addWidget(title);
    tile->body()->addWidget(subtitle);
    tile->body()->addStretch();
    return tile;
}

}  // namespace

HomeScreen::HomeScreen(const ScreenContext& context, QWidget* parent)
    : Screen(context, QStringLiteral("Tarvik"), parent) {
    setObjectName(QStringLiteral("homeScreen"));
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);

    auto* primary = new Card(content);
    primary->setObjectName(QStringLiteral("homePrimaryAction"));
    primary->setHighlighted(true);
    primary->setClickable(true);
    primary->body()->setContentsMargins(18, 18, 18, 18);
    auto* overline =
        textLabel(QStringLiteral("DEVICE TO DEVICE"), Tone::accent, TextSize::small, primary);
    overline->setProperty("role", QStringLiteral("overline"));
    primary->body()->addWidget(overline);
    primary->body()->addWidget(
        textLabel(QStringLiteral("Test Speed"), Tone::normal, TextSize::large, primary));
    primary->body()->addWidget(textLabel(
        QStringLiteral("The real speed between two devices on your own network \u2014 no internet "
                       "involved."),
        Tone::muted, TextSize::body, primary));
    primary->body()->addSpacing(4);
    auto* startTest = new ActionButton(QStringLiteral("Start Test"), ButtonKind::primary, primary);
    startTest->setObjectName(QStringLiteral("homeStartTest"));
    primary->body()->addWidget(startTest);
    connect(startTest, &QPushButton::clicked, this, &HomeScreen::_openDiscovery);
    connect(primary, &Card::clicked, this, &HomeScreen::_openDiscovery);
    column->addWidget(primary);

    auto* server = new ListTile(
        {.leading = tarvikIcon(Icon::server, tarvikTheme().primary),
         .title = QStringLiteral("Start Server"),
         .subtitle = QStringLiteral("Make this device the one another device tests against."),
         .trailingIcon = tarvikIcon(Icon::chevronRight, tarvikTheme().muted)},
        content);
    server->setObjectName(QStringLiteral("homeServerAction"));
    server->setClickable(true);
    connect(server, &Card::clicked, this, &HomeScreen::_openServer);
    column->addWidget(server);

    _historyPreview = textLabel(QString(), Tone::muted, TextSize::body, content);
    _historyPreview->setObjectName(QStringLiteral("homeHistoryPreview"));
    _historyPreview->hide();
    column->addWidget(_historyPreview);

    auto* section = new QHBoxLayout;
    auto* label = textLabel(QStringLiteral("MORE TOOLS"), Tone::muted, TextSize::small, content);
    label->setProperty("role", QStringLiteral("sectionLabel"));
    label->setWordWrap(false);
    section->addWidget(label);
    section->addWidget(horizontalRule(content), 1, Qt::AlignVCenter);
    column->addSpacing(4);
    column->addLayout(section);

    auto* grid = new ToolGrid(content);
    grid->setObjectName(QStringLiteral("homeToolGrid"));
    for (const ToolEntry& tool : toolTiles()) {
        Card* tile = toolTile(tool, grid);
        if (tool.open) {
            connect(tile, &Card::clicked, this,
                    [this, open = tool.open] { navigation().push(open(this->context())); });
        }
        grid->addTile(tile);
    }
    column->addWidget(grid);
    column->addStretch();
    setBody(content);
    refreshHistoryPreview();
}

void HomeScreen::refreshHistoryPreview() {
    QList<HistoryEntry> newest;
    try {
        newest = app().history().allEntries(1);
    } catch (const std::exception& e) {
        qDebug().noquote() << "HomeScreen: history read failed:" << e.what();
    }
    if (newest.isEmpty()) {
        _historyPreview->hide();
        return;
    }
    const HistoryEntry& entry = newest.front();
    _historyPreview->setText(QStringLiteral("Last test: %1/%2 Mbps with %3 \u2022 %4")
                                 .arg(formatWhole(entry.dlMbps), formatWhole(entry.ulMbps),
                                      entry.peerName, relativeTime(entry.createdAt)));
    _historyPreview->show();
}

void HomeScreen::onRevealed() {
    refreshHistoryPreview();
}

void HomeScreen::_openDiscovery() {
    navigation().push(new DiscoveryScreen(context()));
}

void HomeScreen::_openServer() {
    TarvikApp& root = app();
    navigation().push(new ServerScreen(
        context(), RealForegroundKeeper(ForegroundReason::server, root.foregroundService(),
                                        root.platform().keepAwake())));
}

}  // namespace tarvik
