// Each screen as a screen reader and a keyboard user meet it: the accessibility tree from the
// window down, with what is hidden left out as a screen reader leaves it out, lists the controls
// with their roles and names in reading order; Tab visits the same controls in the same order,
// once each.

#include "support/screen_fixture.h"
#include "widgets/screen.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QRadioButton>

#include <chrono>

namespace tarvik::testing {
namespace {

using namespace std::chrono_literals;

using Role = QAccessible::Role;

struct Entry {
    Role role;
    QString name;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* out) {
    *out << "{" << static_cast<int>(e.role) << ", \"" << e.name.toStdString() << "\"}";
}

// What a screen reader offers to act on or to read as a value.
bool isControl(Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::RadioButton:
        case QAccessible::CheckBox:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::ProgressBar:
        case QAccessible::Indicator:
        case QAccessible::Chart:
        case QAccessible::Link:
            return true;
        default:
            return false;
    }
}

struct Node {
    QAccessibleInterface* iface;
    Entry entry;
};

void walk(QAccessibleInterface* parent, QList<Node>& into) {
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (!child || child->state().invisible) {
            continue;  // a hidden subtree is not read
        }
        into << Node{child, {child->role(), child->text(QAccessible::Name)}};
        walk(child, into);
    }
}

class ScreenReaderTest : public ScreenTest {
protected:
    ScreenReaderTest() : ScreenTest(quick()) {}

    static HarnessOptions quick() {
        HarnessOptions options;
        options.runner.window = 600ms;
        options.runner.grace = 100ms;
        return options;
    }

    void SetUp() override {
        ScreenTest::SetUp();
        QApplication::setActiveWindow(shell->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell->window()));
    }

    // Everything readable in the window, in reading order.
    QList<Node> tree() {
        settle();
        QList<Node> nodes;
        walk(QAccessible::queryAccessibleInterface(shell->window()), nodes);
        return nodes;
    }
    QList<Entry> controls() {
        QList<Entry> out;
        for (const Node& n : tree()) {
            if (isControl(n.entry.role)) {
                out << n.entry;
            }
        }
        return out;
    }
    QAccessibleInterface* control(const QString& name) {
        for (const Node& n : tree()) {
            if (isControl(n.entry.role) && n.entry.name == name) {
                return n.iface;
            }
        }
        return nullptr;
    }

    // The controls Tab reaches from the top of the screen until it comes round again.
    QList<Entry> tabStops() {
        settle();
        top()->setFocus(Qt::OtherFocusReason);
        QList<Entry> stops;
        QList<QWidget*> seen;
        for (int i = 0; i < 60; ++i) {
            QWidget* from = QApplication::focusWidget();
            if (!from) {
                ADD_FAILURE() << "nothing holds the focus";
                break;
            }
            QTest::keyClick(from, Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!now || seen.contains(now)) {
                break;
            }
            seen << now;
            if (!top()->isAncestorOf(now)) {
                continue;
            }
            // Every button the keyboard reaches is one the kit made a keyboard stop: it answers
            // Enter and shows the ring.
            if (qobject_cast<QAbstractButton*>(now)) {
                EXPECT_TRUE(now->property("keyboardStop").toBool())
                    << now->objectName().toStdString();
            }
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(now);
            stops << Entry{iface->role(), iface->text(QAccessible::Name)};
        }
        return stops;
    }
    // The controls of the tree that take the keyboard focus and can be used now. Of a group of
    // radio buttons Tab visits the chosen one; the arrow keys move within the group.
    QList<Entry> focusableControls() {
        QList<Entry> out;
        for (const Node& n : tree()) {
            const QAccessible::State s = n.iface->state();
            auto* radio = qobject_cast<QRadioButton*>(n.iface->object());
            if (radio && radio->autoExclusive() && !radio->isChecked()) {
                continue;
            }
            if (isControl(n.entry.role) && s.focusable && !s.disabled) {
                out << n.entry;
            }
        }
        return out;
    }
    // A screen that changes while Tab goes round (a scan that ends and shows "Scan again") is
    // walked again, so that the stops and the tree always describe the same moment.
    void expectTabFollowsTheTree() {
        for (int walk = 0; walk < 3; ++walk) {
            const QList<Entry> before = focusableControls();
            const QList<Entry> stops = tabStops();
            if (focusableControls() != before) {
                continue;
            }
            EXPECT_FALSE(stops.isEmpty());
            EXPECT_EQ(stops, before);
            return;
        }
        ADD_FAILURE() << "the screen changed during every walk round it";
    }
};

const QList<Entry> kHomeControls = {
    {QAccessible::Button, "Start Test"},     {QAccessible::Button, "Start Server"},
    {QAccessible::Button, "Internet Speed"}, {QAccessible::Button, "Devices"},
    {QAccessible::Button, "Ping Monitor"},   {QAccessible::Button, "Monitoring"},
    {QAccessible::Button, "History"},        {QAccessible::Button, "Settings"},
};

TEST_F(ScreenReaderTest, HomeReadsEachActionOnceInOrderAndTabAgrees) {
    EXPECT_EQ(controls(), kHomeControls);
    // The Start Server entry says what it does.
    QAccessibleInterface* server = control(QStringLiteral("Start Server"));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->text(QAccessible::Description),
              "Make this device the one another device tests against.");
    EXPECT_EQ(control(QStringLiteral("Devices"))->text(QAccessible::Description),
              "What's on this network right now");
    EXPECT_EQ(tabStops(), kHomeControls);
}

TEST_F(ScreenReaderTest, TheFirstTabInANewWindowReachesTheFirstControl) {
    settle();
    EXPECT_EQ(QApplication::focusWidget(), top());  // no control looks focused at first
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), "homeStartTest");
    EXPECT_TRUE(first->property("focusVisible").toBool());
}

TEST_F(ScreenReaderTest, ACardOrTilePressedByTheScreenReaderOpensItsScreen) {
    QAccessibleInterface* server = control(QStringLiteral("Start Server"));
    ASSERT_NE(server, nullptr);
    server->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(topName(), "serverScreen");
    nav().popToFirst();
    control(QStringLiteral("Settings"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(topName(), "settingsScreen");
}

TEST_F(ScreenReaderTest, CoveredScreensAreNotInTheTree) {
    click("toolSettings");
    ASSERT_EQ(topName(), "settingsScreen");
    // Not merely hidden: the stack has the top screen as its one child.
    QAccessibleInterface* stack = QAccessible::queryAccessibleInterface(&nav());
    ASSERT_EQ(stack->childCount(), 1);
    EXPECT_EQ(stack->child(0)->object(), top());
    for (const Node& n : tree()) {
        EXPECT_NE(n.entry.name, "Start Test");
        EXPECT_NE(n.entry.name, "Start Server");
        EXPECT_FALSE(nav().widget(0)->isAncestorOf(qobject_cast<QWidget*>(n.iface->object())));
    }
}

TEST_F(ScreenReaderTest, DiscoveryReadsServersAsChoicesBetweenItsButtons) {
    h.mdns().announce({tarvikService(QStringLiteral("Office Mac"), 52520),
                       tarvikService(QStringLiteral("Lab server"), 52521)});
    click("homeStartTest");
    ASSERT_EQ(topName(), "discoveryScreen");
    ASSERT_TRUE(waitUntil([&] { return h.client().discovery().servers().size() == 2; }));
    for (const DiscoveredServer& s : h.client().discovery().servers()) {
        if (s.name == QStringLiteral("Office Mac")) {
            h.client().select(s);
        }
    }
    settle();
    EXPECT_EQ(controls(), QList<Entry>({{QAccessible::Button, "Back"},
                                        {QAccessible::RadioButton, "Lab server"},
                                        {QAccessible::RadioButton, "Office Mac"},
                                        {QAccessible::Button, "Enter IP manually"},
                                        {QAccessible::Button, "Start Test"}}));
    QAccessibleInterface* office = control(QStringLiteral("Office Mac"));
    QAccessibleInterface* lab = control(QStringLiteral("Lab server"));
    ASSERT_TRUE(office && lab);
    EXPECT_TRUE(office->state().checked);
    EXPECT_FALSE(lab->state().checked);
    EXPECT_TRUE(office->text(QAccessible::Description).endsWith(":52520"));
    expectTabFollowsTheTree();

    // Choosing by the screen reader's press action moves the check.
    lab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_TRUE(control(QStringLiteral("Lab server"))->state().checked);
    EXPECT_FALSE(control(QStringLiteral("Office Mac"))->state().checked);
}

TEST_F(ScreenReaderTest, TheManualAddressDialogNamesItsFields) {
    click("homeStartTest");
    click("discoveryEnterIp");
    auto* dialog = shell->findChild<QDialog*>(QStringLiteral("manualIpDialog"));
    ASSERT_NE(dialog, nullptr);
    settle();
    QList<Node> nodes;
    walk(QAccessible::queryAccessibleInterface(dialog), nodes);
    QList<Entry> found;
    for (const Node& n : nodes) {
        if (isControl(n.entry.role)) {
            found << n.entry;
        }
    }
    EXPECT_EQ(found, QList<Entry>({{QAccessible::EditableText, "Host or IP"},
                                   {QAccessible::EditableText, "Port"},
                                   {QAccessible::Button, "Cancel"},
                                   {QAccessible::Button, "Add"}}));
    dialog->close();
}

TEST_F(ScreenReaderTest, LiveTestReadsTheSpeedAndTheProgressAsValues) {
    ASSERT_TRUE(finish(h.server().start()));
    h.script = Script{
        {TestProgress{TestPhase::download, 412.44, 0, 1, 0.1, 0.3, std::nullopt, std::nullopt}},
        10ms,
        true};
    h.mdns().announce({tarvikService(QStringLiteral("Office Mac"), *h.server().port())});
    click("homeStartTest");
    ASSERT_TRUE(waitUntil([&] { return h.client().discovery().servers().size() == 1; }));
    settle();
    click("discoveryStartTest");
    ASSERT_EQ(topName(), "liveTestScreen");
    ASSERT_TRUE(waitUntil([&] { return h.client().liveProgress() > 0.25; }));
    EXPECT_EQ(controls(), QList<Entry>({{QAccessible::Button, "Back"},
                                        {QAccessible::Chart, "Download 412 Mbps"},
                                        {QAccessible::ProgressBar, "Test progress"},
                                        {QAccessible::Button, "Cancel"}}));
    QAccessibleInterface* gauge = control(QStringLiteral("Download 412 Mbps"));
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->text(QAccessible::Value), "412.4 Mbps");
    // Measurements are read, not set: no value interface, so no Increase or Decrease.
    EXPECT_EQ(gauge->valueInterface(), nullptr);
    QAccessibleInterface* progress = control(QStringLiteral("Test progress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->valueInterface(), nullptr);
    EXPECT_EQ(progress->text(QAccessible::Description), "30 %");
    expectTabFollowsTheTree();
    click("liveCancel");
}

TEST_F(ScreenReaderTest, ResultReadsItsFiguresInTheOrderShown) {
    ASSERT_TRUE(finish(h.server().start()));
    h.sameHost = false;
    h.script = Script{
        {TestProgress{TestPhase::done, 412.44, 388.05, 0.4, 0.1, 1, std::nullopt, std::nullopt}}};
    h.mdns().announce({tarvikService(QStringLiteral("Office Mac"), *h.server().port())});
    click("homeStartTest");
    ASSERT_TRUE(waitUntil([&] { return h.client().selected().has_value(); }));
    settle();
    click("discoveryStartTest");
    ASSERT_TRUE(waitUntil([&] { return topName() == "resultScreen"; }, 20000ms));
    QStringList groups;
    for (const Node& n : tree()) {
        if (n.entry.role == QAccessible::Grouping) {
            groups << n.entry.name;
        }
    }
    // Left to right, then top to bottom, as on the screen.
    EXPECT_EQ(groups, QStringList({"Download", "Upload", "Ping", "Jitter", "Details"}));
    EXPECT_EQ(controls(), QList<Entry>({{QAccessible::Button, "Back"},
                                        {QAccessible::Button, "Test Again"},
                                        {QAccessible::Button, "Done"}}));
    expectTabFollowsTheTree();
}

TEST_F(ScreenReaderTest, ServerAndSettingsScreensNameEveryControl) {
    click("homeServerAction");
    ASSERT_EQ(topName(), "serverScreen");
    EXPECT_EQ(controls(),
              QList<Entry>({{QAccessible::Button, "Back"}, {QAccessible::Button, "Start server"}}));
    expectTabFollowsTheTree();

    openFromHome("toolSettings");
    ASSERT_EQ(topName(), "settingsScreen");
    const QList<Entry> settings = controls();
    ASSERT_GE(settings.size(), 4);
    EXPECT_EQ(settings.first(), (Entry{QAccessible::Button, "Back"}));
    EXPECT_EQ(settings[1], (Entry{QAccessible::EditableText, "Device name"}));
    EXPECT_EQ(settings[2], (Entry{QAccessible::Button, "Save name"}));
    EXPECT_EQ(settings[settings.size() - 2], (Entry{QAccessible::Button, "Licenses"}));
    EXPECT_EQ(settings.last(), (Entry{QAccessible::Link, "Privacy policy"}));
    for (const Entry& e : settings) {
        EXPECT_FALSE(e.name.isEmpty()) << static_cast<int>(e.role);
    }
    expectTabFollowsTheTree();
}

// A screen change is heard twice over: the window's title names the screen, and the focus
// lands on the screen itself, a pane named by its title, from which Tab starts at the top.
TEST_F(ScreenReaderTest, OpeningAScreenNamesItInTheTitleAndTheFocus) {
    EXPECT_EQ(shell->window()->windowTitle(), "Tarvik");
    const struct {
        const char* tile;
        const char* title;
    } cases[] = {{"toolPingMonitor", "Ping Monitor"}, {"toolSettings", "Settings"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tile);
        openFromHome(c.tile);
        settle();
        EXPECT_EQ(shell->window()->windowTitle(), QString::fromLatin1(c.title) + " — Tarvik");
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, top());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(focused);
        EXPECT_EQ(iface->role(), QAccessible::Pane);
        EXPECT_EQ(iface->text(QAccessible::Name), c.title);
        nav().goBack();
        settle();
        EXPECT_EQ(shell->window()->windowTitle(), "Tarvik");
    }
}

TEST_F(ScreenReaderTest, ToolScreensNameEveryControlAndTabAgrees) {
    for (const char* tool :
         {"toolInternet", "toolDevices", "toolPingMonitor", "toolMonitoring", "toolHistory"}) {
        SCOPED_TRACE(tool);
        openFromHome(tool);
        ASSERT_NE(topName(), "homeScreen");
        const QList<Entry> found = controls();
        ASSERT_FALSE(found.isEmpty());
        for (const Entry& e : found) {
            EXPECT_FALSE(e.name.isEmpty()) << static_cast<int>(e.role);
        }
        expectTabFollowsTheTree();
    }
}

}  // namespace
}  // namespace tarvik::testing
