// Keyboard use of the kit's controls with the app's real style sheet: every control answers
// Enter, keypad Enter and Space alike, shows a ring for keyboard focus at 1x and 2x, and gaining
// that focus never moves anything. Also what a screen reader is told about cards, chips, fields,
// links, charts, progress bars and the gauge.

#include "widgets/accessibility.h"
#include "widgets/action_button.h"
#include "widgets/card.h"
#include "widgets/choice_chip.h"
#include "widgets/link_label.h"
#include "widgets/list_tile.h"
#include "widgets/navigation_stack.h"
#include "widgets/radial_gauge.h"
#include "widgets/radio_option.h"
#include "widgets/sparkline.h"
#include "widgets/text_field.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tarvik {
namespace {

// The app's theme for the duration of a test; the rest of the binary runs unstyled.
class Themed : public ::testing::Test {
protected:
    void SetUp() override {
        _font = QApplication::font();
        _palette = QApplication::palette();
        applyTarvikTheme(*static_cast<QApplication*>(QCoreApplication::instance()));
    }
    void TearDown() override {
        static_cast<QApplication*>(QCoreApplication::instance())->setStyleSheet(QString());
        QApplication::setPalette(_palette);
        QApplication::setFont(_font);
    }

private:
    QFont _font;
    QPalette _palette;
};

// One control of the kit as a screen holds it: `shown` goes into the layout, `stop` takes the
// focus, and `activations` counts what pressing it does.
struct Control {
    QWidget* shown = nullptr;
    QWidget* stop = nullptr;
    std::function<int()> activations;
};

struct ControlKind {
    const char* name;
    std::function<Control(QWidget* parent)> make;
};

template <class Sender, class Signal>
std::function<int()> counter(Sender* sender, Signal signal) {
    auto spy = std::make_shared<QSignalSpy>(sender, signal);
    return [spy] { return static_cast<int>(spy->count()); };
}

Control card(Card* c) {
    c->setClickable(true);
    return {c, c, counter(c, &Card::clicked)};
}

Control button(QAbstractButton* b) {
    return {b, b, counter(b, &QAbstractButton::clicked)};
}

const QList<ControlKind>& controlKinds() {
    static const QList<ControlKind> kinds = {
        {"primary button",
         [](QWidget* p) {
             return button(new ActionButton(QStringLiteral("Start Test"), ButtonKind::primary, p));
         }},
        {"outlined button",
         [](QWidget* p) {
             return button(new ActionButton(QStringLiteral("Cancel"), ButtonKind::outlined, p));
         }},
        {"text button",
         [](QWidget* p) {
             return button(new ActionButton(QStringLiteral("Not now"), ButtonKind::text, p));
         }},
        {"chip",
         [](QWidget* p) {
             auto* chip = new ChoiceChip(QStringLiteral("10.0.0.5"), false, p);
             return Control{chip, chip, counter(chip, &ChoiceChip::chosen)};
         }},
        {"plain card",
         [](QWidget* p) {
             auto* c = new Card(p);
             c->body()->addWidget(new QLabel(QStringLiteral("Devices"), c));
             return card(c);
         }},
        {"highlighted card",
         [](QWidget* p) {
             auto* c = new Card(p);
             c->setHighlighted(true);
             c->body()->addWidget(new QLabel(QStringLiteral("Test Speed"), c));
             return card(c);
         }},
        {"selected server entry",
         [](QWidget* p) {
             auto* tile = new ListTile({.title = QStringLiteral("Office Mac"),
                                        .subtitle = QStringLiteral("linux \u2022 10.0.0.5:52520")},
                                       p);
             tile->setSelected(true);
             return card(tile);
         }},
        {"title bar back arrow",
         [](QWidget* p) {
             auto* bar = new TitleBar(QStringLiteral("Find a Server"), p);
             bar->setBackVisible(true);
             return Control{bar, bar->backButton(), counter(bar, &TitleBar::backClicked)};
         }},
        {"title bar action",
         [](QWidget* p) {
             auto* bar = new TitleBar(QStringLiteral("Devices"), p);
             auto* action = new QToolButton;
             action->setAccessibleName(QStringLiteral("Scan again"));
             action->setFixedSize(40, 40);
             bar->addAction(action);
             return Control{bar, action, counter(action, &QToolButton::clicked)};
         }},
        {"radio option",
         [](QWidget* p) {
             auto* option =
                 new RadioOption(QStringLiteral("Daily"), QStringLiteral("Once a day"), p);
             return Control{option, option->button(),
                            counter(option->button(), &QRadioButton::clicked)};
         }},
    };
    return kinds;
}

// A window with the control over a line of text, shown and active, nothing focused by keyboard.
struct Bench {
    explicit Bench(const ControlKind& kind) {
        auto* column = new QVBoxLayout(&window);
        control = kind.make(&window);
        column->addWidget(control.shown);
        below = new QLabel(QStringLiteral("below"), &window);
        column->addWidget(below);
        column->addStretch();
        window.resize(400, 300);
        window.show();
        activeOk = QTest::qWaitForWindowActive(&window);
        // The window holds the focus, as a screen does when it opens.
        window.setFocusPolicy(Qt::ClickFocus);
        window.setFocus(Qt::OtherFocusReason);
        settleLayout();
    }
    static void settleLayout() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    void focusByKeyboard() {
        control.stop->setFocus(Qt::TabFocusReason);
        settleLayout();
    }
    QImage at(qreal ratio) const {
        QWidget* w = control.stop;
        QImage image(w->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        w->render(&image);
        return image;
    }

    QWidget window;
    Control control;
    QLabel* below = nullptr;
    bool activeOk = false;
};

int differing(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

using KeyboardFocus = Themed;

TEST_F(KeyboardFocus, EveryControlShowsARingAtOneAndTwoTimesScale) {
    for (const ControlKind& kind : controlKinds()) {
        SCOPED_TRACE(kind.name);
        Bench bench(kind);
        ASSERT_TRUE(bench.activeOk);
        const QImage plain1 = bench.at(1);
        const QImage plain2 = bench.at(2);
        bench.focusByKeyboard();
        ASSERT_TRUE(bench.control.stop->hasFocus());
        const QImage ringed1 = bench.at(1);
        const QImage ringed2 = bench.at(2);
        if (ringed1.size() != plain1.size() || ringed2.size() != plain2.size()) {
            ADD_FAILURE() << "focus changed the size";
            continue;
        }
        // A ring all round the edge, not a tint somewhere: at least one pixel of change per
        // pixel of perimeter, twice that at 2x.
        const QSize s = bench.control.stop->size();
        const int perimeter = 2 * (s.width() + s.height());
        EXPECT_GE(differing(plain1, ringed1), perimeter);
        EXPECT_GE(differing(plain2, ringed2), 2 * perimeter);
    }
}

TEST_F(KeyboardFocus, GainingFocusMovesNothing) {
    for (const ControlKind& kind : controlKinds()) {
        SCOPED_TRACE(kind.name);
        Bench bench(kind);
        ASSERT_TRUE(bench.activeOk);
        const QRect stop = bench.control.stop->geometry();
        const QRect shown = bench.control.shown->geometry();
        const QRect below = bench.below->geometry();
        bench.focusByKeyboard();
        ASSERT_TRUE(bench.control.stop->property("focusVisible").toBool());
        EXPECT_EQ(bench.control.stop->geometry(), stop);
        EXPECT_EQ(bench.control.shown->geometry(), shown);
        EXPECT_EQ(bench.below->geometry(), below);
    }
}

struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

TEST(KeyboardActivation, EnterKeypadEnterAndSpacePressEveryControlOnce) {
    const QList<Key> keys = {{"Return", Qt::Key_Return, Qt::NoModifier},
                             {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                             {"Space", Qt::Key_Space, Qt::NoModifier}};
    for (const ControlKind& kind : controlKinds()) {
        for (const Key& key : keys) {
            SCOPED_TRACE(std::string(kind.name) + " / " + key.name);
            Bench bench(kind);
            ASSERT_TRUE(bench.activeOk);
            bench.focusByKeyboard();
            QTest::keyClick(bench.control.stop, key.key, key.modifiers);
            EXPECT_EQ(bench.control.activations(), 1);
        }
    }
}

TEST(KeyboardActivation, EnterWithAModifierOrOnADisabledButtonPressesNothing) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* on = new ActionButton(QStringLiteral("Save"), ButtonKind::primary, &window);
    column->addWidget(on);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy pressed(on, &QAbstractButton::clicked);
    on->setFocus(Qt::TabFocusReason);
    QTest::keyClick(on, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(pressed.count(), 0);
    on->setEnabled(false);
    QTest::keyClick(on, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 0);
}

// Enter in a text field still presses the dialog's default button; Enter on another button
// presses that one instead.
TEST(KeyboardActivation, ADialogKeepsItsDefaultButton) {
    QDialog dialog;
    auto* column = new QVBoxLayout(&dialog);
    auto* field = new QLineEdit(&dialog);
    auto* cancel = new ActionButton(QStringLiteral("Cancel"), ButtonKind::text, &dialog);
    auto* add = new ActionButton(QStringLiteral("Add"), ButtonKind::primary, &dialog);
    add->setDefault(true);
    column->addWidget(field);
    column->addWidget(cancel);
    column->addWidget(add);
    QSignalSpy added(add, &QAbstractButton::clicked);
    QSignalSpy cancelled(cancel, &QAbstractButton::clicked);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(added.count(), 1);
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(added.count(), 2);
    EXPECT_EQ(cancelled.count(), 0);
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(added.count(), 2);
}

TEST(KeyboardActivation, ACardAroundItsButtonIsNoSecondStopButAClickAnywhereWorks) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* primary = new Card(&window);
    primary->body()->addWidget(new QLabel(QStringLiteral("Test Speed"), primary));
    auto* start = new ActionButton(QStringLiteral("Start Test"), ButtonKind::primary, primary);
    primary->body()->addWidget(start);
    primary->delegateTo(start);
    auto* after = new ActionButton(QStringLiteral("Next"), ButtonKind::outlined, &window);
    column->addWidget(primary);
    column->addWidget(after);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy started(start, &QAbstractButton::clicked);
    QSignalSpy cardClicked(primary, &Card::clicked);

    EXPECT_EQ(primary->focusPolicy(), Qt::NoFocus);
    start->setFocus(Qt::TabFocusReason);
    QTest::keyClick(start, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), start);

    QTest::mouseClick(primary, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(cardClicked.count(), 0);  // the button's click is the one thing that happens

    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(primary);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::Grouping);
    EXPECT_FALSE(
        card->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST(ScreenReader, AClickableCardIsANamedButtonThatPresses) {
    Card c;
    c.body()->addWidget(new QLabel(QStringLiteral("Internet Speed"), &c));
    c.body()->addWidget(new QLabel(QStringLiteral("Your connection"), &c));
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(&c);
    ASSERT_NE(plain, nullptr);
    // Not clickable: a group that reads what it holds.
    EXPECT_EQ(plain->role(), QAccessible::Grouping);
    EXPECT_EQ(plain->text(QAccessible::Name), "Internet Speed");
    EXPECT_EQ(plain->childCount(), 2);
    auto* hiddenFirst = new QLabel(QStringLiteral("Could not load"), &c);
    hiddenFirst->hide();
    c.body()->insertWidget(0, hiddenFirst);
    EXPECT_EQ(plain->text(QAccessible::Name), "Internet Speed");  // what is hidden names nothing
    delete hiddenFirst;

    c.setClickable(true);
    c.setAccessibleDescription(QStringLiteral("Your connection to the wider internet"));
    QSignalSpy clicked(&c, &Card::clicked);
    EXPECT_EQ(plain->role(), QAccessible::Button);
    EXPECT_EQ(plain->text(QAccessible::Name), "Internet Speed");
    EXPECT_EQ(plain->text(QAccessible::Description), "Your connection to the wider internet");
    EXPECT_EQ(plain->childCount(), 0);  // the name says it all; nothing is read twice
    EXPECT_TRUE(plain->state().focusable);
    QAccessibleActionInterface* actions = plain->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);

    c.setEnabled(false);
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST(ScreenReader, ServerEntriesAreRadioEntriesThatSayWhichIsChosen) {
    QWidget list;
    auto* column = new QVBoxLayout(&list);
    QList<ListTile*> tiles;
    for (const QString& name : {QStringLiteral("Lab server"), QStringLiteral("Office Mac")}) {
        auto* tile = new ListTile({.title = name, .subtitle = QStringLiteral("linux")}, &list);
        tile->setClickable(true);
        tile->setSelected(name == QStringLiteral("Office Mac"));
        column->addWidget(tile);
        tiles << tile;
    }
    QAccessibleInterface* lab = QAccessible::queryAccessibleInterface(tiles[0]);
    QAccessibleInterface* office = QAccessible::queryAccessibleInterface(tiles[1]);
    EXPECT_EQ(lab->role(), QAccessible::RadioButton);
    EXPECT_EQ(lab->text(QAccessible::Name), "Lab server");
    EXPECT_EQ(lab->text(QAccessible::Description), "linux");
    EXPECT_TRUE(lab->state().checkable);
    EXPECT_FALSE(lab->state().checked);
    EXPECT_TRUE(office->state().checked);
    tiles[0]->setSelected(true);
    tiles[1]->setSelected(false);
    EXPECT_TRUE(lab->state().checked);
    EXPECT_FALSE(office->state().checked);
}

// The gauge is a chart named by what it shows, with nothing to set: no value interface, so
// AT-SPI offers no Increase or Decrease on a measurement.
TEST(ScreenReader, TheGaugeIsAChartNamedByWhatItShows) {
    RadialGauge gauge;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Chart);
    EXPECT_EQ(iface->valueInterface(), nullptr);
    EXPECT_TRUE(iface->actionInterface() == nullptr ||
                iface->actionInterface()->actionNames().isEmpty());
    EXPECT_EQ(iface->text(QAccessible::Name), "Throughput 0 Mbps");
    EXPECT_EQ(iface->text(QAccessible::Description), "Speed gauge from 0 to 1000 Mbps");
    gauge.setValue(412.44);
    EXPECT_EQ(iface->text(QAccessible::Name), "Throughput 412 Mbps");  // the target, not the frame
    EXPECT_EQ(iface->text(QAccessible::Value), "412.4 Mbps");
    gauge.setSubject(QStringLiteral("Upload"));
    gauge.setValue(88);
    EXPECT_EQ(iface->text(QAccessible::Name), "Upload 88 Mbps");
}

// A progress bar says how far it is, and offers nothing to change.
TEST(ScreenReader, AProgressBarReadsItsPercentWithNothingToSet) {
    installTarvikAccessibility();
    QProgressBar bar;
    bar.setRange(0, 1000);
    bar.setValue(300);
    bar.setAccessibleName(QStringLiteral("Test progress"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(iface->valueInterface(), nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), "Test progress");
    EXPECT_EQ(iface->text(QAccessible::Description), "30 %");
    bar.setAccessibleDescription(QStringLiteral("Probing 12 of 254"));
    EXPECT_EQ(iface->text(QAccessible::Description), "Probing 12 of 254");
    EXPECT_EQ(iface->text(QAccessible::Value), "30 %");
}

// Chips are radio entries of a named group, the chosen one checked; a chip that only labels
// reads as text and takes no action.
TEST(ScreenReader, ChipsAreCheckableChoicesOfANamedGroupAndLabelChipsAreText) {
    QWidget group;
    readAsGroup(&group, QStringLiteral("Ping method"));
    auto* row = new QHBoxLayout(&group);
    auto* icmp = new ChoiceChip(QStringLiteral("ICMP echo"), true, &group);
    auto* tcp = new ChoiceChip(QStringLiteral("TCP connect"), false, &group);
    auto* label = new ChoiceChip(QStringLiteral("sent"), false, &group);
    label->setInformational();
    for (QWidget* w :
         {static_cast<QWidget*>(icmp), static_cast<QWidget*>(tcp), static_cast<QWidget*>(label)}) {
        row->addWidget(w);
    }
    QAccessibleInterface* groupIface = QAccessible::queryAccessibleInterface(&group);
    EXPECT_EQ(groupIface->role(), QAccessible::Grouping);
    EXPECT_EQ(groupIface->text(QAccessible::Name), "Ping method");
    QAccessibleInterface* chosen = QAccessible::queryAccessibleInterface(icmp);
    QAccessibleInterface* other = QAccessible::queryAccessibleInterface(tcp);
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(label);
    EXPECT_EQ(chosen->role(), QAccessible::RadioButton);
    EXPECT_EQ(chosen->text(QAccessible::Name), "ICMP echo");
    EXPECT_TRUE(chosen->state().checkable);
    EXPECT_TRUE(chosen->state().checked);
    EXPECT_FALSE(other->state().checked);
    EXPECT_EQ(groupIface->indexOfChild(other), 1);
    QSignalSpy chosenSpy(tcp, &ChoiceChip::chosen);
    other->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosenSpy.count(), 1);
    EXPECT_EQ(text->role(), QAccessible::StaticText);
    EXPECT_EQ(text->text(QAccessible::Name), "sent");
    EXPECT_FALSE(text->state().checkable);
    EXPECT_FALSE(text->state().focusable);
    EXPECT_TRUE(text->actionInterface() == nullptr ||
                text->actionInterface()->actionNames().isEmpty());
}

// With the focus in a text field, only its line edit says FOCUSED; the wrapper that hands the
// focus on is no focus stop of its own.
TEST(ScreenReader, TheFocusStateSitsOnTheFieldNotItsWrapper) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new TextField(QStringLiteral("Host"), QString(), &window);
    layout->addWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(field->edit()->hasFocus());
    QAccessibleInterface* wrapper = QAccessible::queryAccessibleInterface(field);
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(field->edit());
    EXPECT_TRUE(edit->state().focused);
    EXPECT_EQ(edit->text(QAccessible::Name), "Host");
    EXPECT_FALSE(wrapper->state().focused);
    EXPECT_FALSE(wrapper->state().focusable);
}

// The privacy address is a link: a Tab stop named by where it leads, the address as its
// description, with an action that opens it.
TEST(ScreenReader, ALinkLabelIsANamedLinkWithItsAddress) {
    LinkLabel link(QStringLiteral("Privacy policy"), QUrl(QStringLiteral("https://example.org/p")));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&link);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Link);
    EXPECT_EQ(iface->text(QAccessible::Name), "Privacy policy");
    EXPECT_EQ(iface->text(QAccessible::Description), "https://example.org/p");
    EXPECT_EQ(link.text(), "https://example.org/p");  // what a sighted person reads is unchanged
    EXPECT_TRUE(link.focusPolicy() & Qt::TabFocus);
    ASSERT_NE(iface->actionInterface(), nullptr);
    EXPECT_EQ(iface->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
}

// A sparkline is a chart whose description follows its values, in the unit its screen gives.
TEST(ScreenReader, ASparklineSummarisesItsValues) {
    Sparkline line(32);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&line);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Chart);
    EXPECT_EQ(iface->text(QAccessible::Name), "Trend");
    line.setValues({});
    EXPECT_EQ(iface->text(QAccessible::Description), "No values yet");
    line.setValueFormat(
        [](double v) { return QString::number(v, 'f', 1) + QStringLiteral(" ms"); });
    line.setValues({4.0, std::nan(""), 9.5, 2.0, 3.0});
    EXPECT_EQ(iface->text(QAccessible::Description),
              "4 values from 2.0 ms to 9.5 ms, the newest 3.0 ms");
}

// Children are read as the layout shows them, whatever order they were made in.
TEST(ScreenReader, ACardReadsItsChildrenInLayoutOrder) {
    Card c;
    auto* row = new QHBoxLayout;
    auto* right = new QLabel(QStringLiteral("Upload"), &c);  // made first, shown second
    auto* left = new QLabel(QStringLiteral("Download"), &c);
    row->addWidget(left);
    row->addWidget(right);
    c.body()->addLayout(row);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&c);
    ASSERT_EQ(iface->childCount(), 2);
    EXPECT_EQ(iface->child(0)->object(), left);
    EXPECT_EQ(iface->child(1)->object(), right);
    EXPECT_EQ(iface->indexOfChild(iface->child(1)), 1);
    EXPECT_EQ(iface->text(QAccessible::Name), "Download");
}

TEST(ScreenReader, OnlyTheTopScreenOfTheStackIsThere) {
    NavigationStack stack;
    auto* home = new QLabel(QStringLiteral("home"));
    auto* next = new QLabel(QStringLiteral("next"));
    stack.push(home);
    stack.push(next);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&stack);
    ASSERT_NE(iface, nullptr);
    ASSERT_EQ(iface->childCount(), 1);
    EXPECT_EQ(iface->child(0)->object(), next);
    EXPECT_EQ(iface->indexOfChild(QAccessible::queryAccessibleInterface(home)), -1);
    stack.pop();
    ASSERT_EQ(iface->childCount(), 1);
    EXPECT_EQ(iface->child(0)->object(), home);
}

TEST(ScreenReader, ABusyButtonKeepsItsName) {
    ActionButton start(QStringLiteral("Start"), ButtonKind::primary);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&start);
    start.setBusy(true);
    EXPECT_EQ(iface->text(QAccessible::Name), "Start");
    start.setBusy(false);
    EXPECT_EQ(iface->text(QAccessible::Name), "Start");
    // A name that says what the button does outlives a busy spell.
    start.setAccessibleName(QStringLiteral("Start server"));
    start.setBusy(true);
    EXPECT_EQ(iface->text(QAccessible::Name), "Start server");
    start.setBusy(false);
    EXPECT_EQ(iface->text(QAccessible::Name), "Start server");
}

}  // namespace
}  // namespace tarvik
