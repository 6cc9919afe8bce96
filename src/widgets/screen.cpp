#include "widgets/screen.h"

#include "widgets/accessibility.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tarvik {

Screen::Screen(const ScreenContext& context, const QString& title, QWidget* parent)
    : QWidget(parent),
      _context(context),
      _titleBar(new TitleBar(title, this)),
      _scroll(new QScrollArea(this)) {
    installTarvikAccessibility();  // a pane named by its title
    setProperty("role", QStringLiteral("screen"));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::ClickFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from control to control, not to the frame
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_titleBar);
    layout->addWidget(_scroll, 1);
}

void Screen::refreshWhenVisible() {
    if (isVisible()) {
        _stale = false;
        refresh();
    } else {
        _stale = true;
    }
}

void Screen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_stale) {
        _stale = false;
        refresh();
    }
}

QWidget* Screen::newBody(QVBoxLayout** layout) {
    installTarvikAccessibility();  // reads the body in layout order
    auto* body = new QWidget;
    body->setProperty("role", QStringLiteral("screenBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 20);
    column->setSpacing(12);
    *layout = column;
    return body;
}

void Screen::setHeader(QWidget* header) {
    auto* bar = new QWidget(this);
    bar->setProperty("role", QStringLiteral("screenBody"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QVBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);  // nothing left when `header` is hidden
    row->addWidget(header);
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, bar);
}

void Screen::setFooter(QWidget* footer) {
    auto* bar = new QWidget(this);
    bar->setProperty("role", QStringLiteral("screenBody"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QVBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 16);
    row->addWidget(footer);
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
    _footer = bar;
    _keepFooterLastInTabOrder();
}

void Screen::_keepFooterLastInTabOrder() {
    QWidget* content = _scroll->widget();
    if (_footer == nullptr || content == nullptr) {
        return;
    }
    const auto focusable = [](QWidget* root) {
        QList<QWidget*> found;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (w->focusPolicy() & Qt::TabFocus) {
                found.append(w);
            }
        }
        return found;
    };
    // The content's own chain, in the order Tab walks it.
    QWidget* last = nullptr;
    for (QWidget* w = content->nextInFocusChain(); w != content; w = w->nextInFocusChain()) {
        if (content->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) {
            last = w;
        }
    }
    if (last == nullptr) {
        return;
    }
    for (QWidget* w : focusable(_footer)) {
        QWidget::setTabOrder(last, w);
        last = w;
    }
}

void Screen::setBody(QWidget* body) {
    const int scrolled = _scroll->verticalScrollBar()->value();
    QWidget* focused = QApplication::focusWidget();
    const bool focusInBody =
        focused && _scroll->widget() && _scroll->widget()->isAncestorOf(focused);
    // The control by its name, or the named widget around it (a text field's line edit).
    QString focusName;
    for (QWidget* w = focused; focusInBody && w != _scroll->widget() && focusName.isEmpty();
         w = w->parentWidget()) {
        focusName = w->objectName();
    }
    // The old content may hold the button whose click led here: delete it later.
    if (QWidget* old = _scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(body);
    _keepFooterLastInTabOrder();
    _scroll->verticalScrollBar()->setValue(scrolled);
    if (!focusInBody) {
        return;
    }
    QWidget* again = focusName.isEmpty() ? nullptr : body->findChild<QWidget*>(focusName);
    while (again && again->focusProxy()) {
        again = again->focusProxy();
    }
    if (again && again->isEnabled() && again->focusPolicy() != Qt::NoFocus) {
        again->setFocus();
    } else {
        // The control is gone or locked (a field while its session runs): the screen takes the
        // focus, so a reader says where the person is and Tab starts again from the top, rather
        // than the focus falling to whatever control comes next.
        setFocus(Qt::OtherFocusReason);
    }
}

void Screen::scrollToTop() {
    _scroll->verticalScrollBar()->setValue(0);
}

QWidget* Screen::body() const {
    return _scroll->widget();
}

}  // namespace tarvik
