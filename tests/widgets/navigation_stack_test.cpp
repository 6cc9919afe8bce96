#include "widgets/navigation_stack.h"
#include "widgets/notice_card.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

QWidget* screen(const char* name) {
    auto* w = new QLabel(QString::fromLatin1(name));
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(NavigationStack, PushPopReplaceAndPopToFirst) {
    NavigationStack stack;
    QSignalSpy pushed(&stack, &NavigationStack::pushed);
    QSignalSpy popped(&stack, &NavigationStack::popped);
    stack.push(screen("home"));
    EXPECT_FALSE(stack.pop());  // the first screen stays
    stack.push(screen("discovery"));
    stack.push(screen("live"));
    QPointer<QWidget> live = stack.top();
    stack.replace(screen("result"));  // the live screen gives its place to the result
    flushDeletes();
    EXPECT_TRUE(live.isNull());
    EXPECT_EQ(stack.depth(), 3);
    EXPECT_EQ(stack.top()->objectName(), "result");
    EXPECT_EQ(pushed.count(), 4);

    EXPECT_TRUE(stack.pop());  // back skips the replaced screen
    EXPECT_EQ(stack.top()->objectName(), "discovery");
    ASSERT_EQ(popped.count(), 1);
    EXPECT_EQ(popped.last().at(0).value<QWidget*>()->objectName(), "discovery");

    stack.push(screen("a"));
    stack.push(screen("b"));
    stack.popToFirst();
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.top()->objectName(), "home");
    EXPECT_EQ(popped.count(), 2);
}

TEST(NavigationStack, EscapeAndAltLeftGoBack) {
    NavigationStack stack;
    stack.resize(400, 700);
    stack.push(screen("home"));
    stack.push(screen("one"));
    stack.push(screen("two"));
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    stack.activateWindow();
    QTest::keyClick(&stack, Qt::Key_Escape);
    EXPECT_EQ(stack.top()->objectName(), "one");
    QTest::keyClick(&stack, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(stack.top()->objectName(), "home");
}

TEST(NoticeCard, ShowsTitleAndBodyAsPlainText) {
    NoticeCard card(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation),
                    "<b>Names limited</b>", "mDNS is off & names may be missing.");
    EXPECT_EQ(card.findChild<QLabel*>("noticeTitle")->text(), "<b>Names limited</b>");
    EXPECT_EQ(card.findChild<QLabel*>("noticeTitle")->textFormat(), Qt::PlainText);
    EXPECT_EQ(card.findChild<QLabel*>("noticeBody")->text(), "mDNS is off & names may be missing.");
    EXPECT_FALSE(card.findChild<QLabel*>("noticeIcon")->pixmap().isNull());
}

}  // namespace
}  // namespace tarvik
