#include "widgets/action_button.h"
#include "widgets/card.h"
#include "widgets/choice_chip.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/text_field.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

TEST(ChoiceChip, OnlyAnUnselectedChipAnswersAndTheSelectedOneHasACheck) {
    ChoiceChip selected(QStringLiteral("192.168.1.20"), true);
    ChoiceChip other(QStringLiteral("10.0.0.5"), false);
    QSignalSpy selectedChosen(&selected, &ChoiceChip::chosen);
    QSignalSpy otherChosen(&other, &ChoiceChip::chosen);
    selected.click();
    other.click();
    EXPECT_EQ(selectedChosen.count(), 0);
    EXPECT_EQ(otherChosen.count(), 1);
    EXPECT_FALSE(selected.icon().isNull());
    EXPECT_TRUE(other.icon().isNull());
}

TEST(Card, ClickableCardsAnswerMouseEnterAndSpace) {
    Card plain;
    Card clickable;
    clickable.setClickable(true);
    QSignalSpy plainClicks(&plain, &Card::clicked);
    QSignalSpy clicks(&clickable, &Card::clicked);
    for (Card* card : {&plain, &clickable}) {
        card->resize(200, 80);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 40));
        QTest::keyClick(card, Qt::Key_Return);
        QTest::keyClick(card, Qt::Key_Space);
    }
    EXPECT_EQ(plainClicks.count(), 0);
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_EQ(clickable.focusPolicy(), Qt::StrongFocus);
}

TEST(ActionButton, BusyShowsASpinnerInsteadOfTheLabelAndCannotBePressed) {
    ActionButton add(QStringLiteral("Add"), ButtonKind::text);
    QSignalSpy clicks(&add, &QPushButton::clicked);
    add.setBusy(true);
    EXPECT_TRUE(add.text().isEmpty());
    EXPECT_NE(add.findChild<Spinner*>(), nullptr);
    add.click();
    EXPECT_EQ(clicks.count(), 0);
    add.setBusy(false);
    EXPECT_EQ(add.text(), "Add");
    EXPECT_EQ(add.findChild<Spinner*>(), nullptr);
    add.click();
    EXPECT_EQ(clicks.count(), 1);
}

TEST(TextField, ErrorTextComesAndGoes) {
    TextField field(QStringLiteral("Port"), QStringLiteral("52520"));
    field.show();
    EXPECT_EQ(field.text(), "52520");
    EXPECT_FALSE(field.error().has_value());
    field.setError(QStringLiteral("Enter a valid port number"));
    EXPECT_EQ(field.error(), "Enter a valid port number");
    EXPECT_TRUE(field.findChild<QLabel*>(QStringLiteral("fieldError"))->isVisible());
    EXPECT_TRUE(field.edit()->property("invalid").toBool());
    field.setError(std::nullopt);
    EXPECT_FALSE(field.error().has_value());
    EXPECT_FALSE(field.edit()->property("invalid").toBool());
}

TEST(SnackBar, ANewNoticeReplacesTheOldAndEachGoesAway) {
    QWidget host;
    host.resize(480, 820);
    host.show();
    QPointer<SnackBar> first = SnackBar::show(&host, QStringLiteral("Saved to Downloads"), 50ms);
    QPointer<SnackBar> second = SnackBar::show(&host, QStringLiteral("Copied"), 80ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second->text(), "Copied");
    // At the bottom of the host, inside it.
    EXPECT_GT(second->y(), host.height() / 2);
    EXPECT_LE(second->geometry().bottom(), host.height());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return second.isNull();
        },
        2000));
}

TEST(FocusRing, OnlyKeyboardFocusShowsIt) {
    QWidget window;
    auto* first = new ActionButton(QStringLiteral("Back"), ButtonKind::outlined, &window);
    auto* second = new ActionButton(QStringLiteral("Retry"), ButtonKind::primary, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    second->setFocus(Qt::OtherFocusReason);  // a screen opening, a click
    EXPECT_TRUE(second->hasFocus());
    EXPECT_FALSE(second->property("focusVisible").toBool());
    first->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(first->property("focusVisible").toBool());
    second->setFocus(Qt::BacktabFocusReason);
    EXPECT_FALSE(first->property("focusVisible").toBool());
    EXPECT_TRUE(second->property("focusVisible").toBool());
}

TEST(Icons, EveryIconDrawsSomething) {
    for (int i = 0; i <= static_cast<int>(Icon::searchOff); ++i) {
        const QIcon icon = tarvikIcon(static_cast<Icon>(i), Qt::white, 24);
        const QImage image = icon.pixmap(24, 24).toImage();
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y) {
            for (int x = 0; x < image.width() && !inked; ++x) {
                inked = qAlpha(image.pixel(x, y)) > 0;
            }
        }
        EXPECT_TRUE(inked) << "icon " << i;
    }
}

}  // namespace
}  // namespace tarvik
