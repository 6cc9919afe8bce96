#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace tarvik {

class NavigationStack;
class Navigator;
class TitleBar;

// What every screen is given besides its controllers: the navigation stack it lives in, and the
// shell's navigator for screens of other features.
struct ScreenContext {
    NavigationStack& navigation;
    Navigator& navigator;
};

// A full screen: a title bar over scrolled content. The navigation stack tells it when the user
// goes back from it, when it is removed for good and when it is shown again.
class Screen : public QWidget {
    Q_OBJECT
public:
    Screen(const ScreenContext& context, const QString& title, QWidget* parent = nullptr);

    TitleBar* titleBar() const { return _titleBar; }
    const ScreenContext& context() const { return _context; }
    NavigationStack& navigation() const { return _context.navigation; }
    Navigator& navigator() const { return _context.navigator; }

    // The user asked to go back (the title bar's arrow, Esc, Alt+Left); the stack pops the
    // screen after this.
    virtual void onSystemBack() {}
    // The screen leaves the stack, by any way.
    virtual void onRemoved() {}
    // The screen is visible again after the one on top of it closed.
    virtual void onRevealed() {}

protected:
    // Brings the content up to date with the state it shows: now while the screen is visible,
    // else once it is shown again (a covered screen does not rebuild on every notification).
    void refreshWhenVisible();
    virtual void refresh() {}
    void showEvent(QShowEvent* event) override;

    // A new, empty content area with the screen's margins; hand it to setBody when filled.
    static QWidget* newBody(QVBoxLayout** layout);
    // Shows `body` in place of the previous content, keeping the scroll position and the focus.
    void setBody(QWidget* body);
    QWidget* body() const;
    // Scrolls the content back to its top (what a change of the screen's state brings first).
    void scrollToTop();
    // Pins `footer` under the scrolled content, with the body's side margins, so that what it
    // holds (a screen's closing actions) stays in view however long the content grows.
    void setFooter(QWidget* footer);
    // Pins `header` between the title bar and the scrolled content, with the body's side
    // margins: a control that must outlive the content's rebuilds (an open list would close).
    // A hidden header takes no room.
    void setHeader(QWidget* header);

private:
    ScreenContext _context;
    // Tab reaches the footer after the content, whenever the content is rebuilt.
    void _keepFooterLastInTabOrder();

    TitleBar* _titleBar;
    QScrollArea* _scroll;
    QWidget* _footer = nullptr;
    bool _stale = false;
};

}  // namespace tarvik
