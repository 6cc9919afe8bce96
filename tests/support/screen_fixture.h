#pragma once

// Screens on the offscreen platform with their real controllers (see AppHarness), found by
// their stable object names.

#include "shell/app_shell.h"
#include "support/app_harness.h"
#include "support/http_test_client.h"
#include "widgets/navigation_stack.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Readable texts in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tarvik::testing {

class ScreenTest : public ::testing::Test {
protected:
    explicit ScreenTest(HarnessOptions options = {}) : h(std::move(options)) {}

    void SetUp() override { shell = h.makeShell(); }
    void TearDown() override {
        shell.reset();
        settle();
    }

    NavigationStack& nav() { return shell->navigation(); }
    QWidget* top() { return nav().top(); }
    QString topName() { return top()->objectName(); }

    template <class T = QWidget>
    T* find(const char* name, QWidget* root = nullptr) {
        return (root ? root : top())->findChild<T*>(QString::fromLatin1(name));
    }
    template <class T = QWidget>
    T* need(const char* name, QWidget* root = nullptr) {
        T* w = find<T>(name, root);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* name, QWidget* root = nullptr) {
        auto* label = need<QLabel>(name, root);
        return label ? label->text() : QString();
    }
    // Visible to the user: exists and shown inside the top screen.
    bool shown(const char* name, QWidget* root = nullptr) {
        QWidget* w = find(name, root);
        return w && w->isVisibleTo(root ? root : top());
    }
    void click(const char* name, QWidget* root = nullptr) {
        QWidget* w = need(name, root);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isEnabled()) << name;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    static void settle() { testing::settle(); }
    void openFromHome(const char* key) {
        nav().popToFirst();
        settle();
        click(key);
    }

    testing::AppHarness h;
    std::unique_ptr<AppShell> shell;
};

}  // namespace tarvik::testing
