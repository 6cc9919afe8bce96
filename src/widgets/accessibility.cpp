#include "widgets/accessibility.h"

#include "widgets/card.h"
#include "widgets/choice_chip.h"
#include "widgets/link_label.h"
#include "widgets/navigation_stack.h"
#include "widgets/radial_gauge.h"
#include "widgets/screen.h"
#include "widgets/title_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>

namespace tarvik {

namespace {

constexpr const char* kChartProperty = "readAsChart";

void collect(const QWidget* owner, const QLayout* layout, QList<QWidget*>& into) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            if (w->parentWidget() == owner && !w->isWindow() && !into.contains(w)) {
                into << w;
            }
        } else if (const QLayout* inner = item->layout()) {
            collect(owner, inner, into);
        }
    }
}

// Children in reading order instead of creation order.
class OrderedAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return _children().size(); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = _children();
        return index >= 0 && index < children.size()
                   ? QAccessible::queryAccessibleInterface(children[index])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !child->object() || !child->object()->isWidgetType()) {
            return -1;
        }
        return _children().indexOf(static_cast<QWidget*>(child->object()));
    }

protected:
    virtual QList<QWidget*> _children() const { return childrenInReadingOrder(widget()); }
};

QString firstText(const QWidget* widget) {
    for (QWidget* child : childrenInReadingOrder(widget)) {
        if (child->isHidden()) {
            continue;  // a hidden error line must not name its card
        }
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) {
            return label->text();
        }
        if (!child->isWindow()) {
            if (QString inner = firstText(child); !inner.isEmpty()) {
                return inner;
            }
        }
    }
    return {};
}

// A clickable card is one control: a button, or a radio entry when it can be selected, named by
// its accessible name or else its first text, with no children of its own to read twice. Any
// other card is a named group of what it holds.
class CardAccessible : public OrderedAccessible {
public:
    explicit CardAccessible(Card* card) : OrderedAccessible(card, QAccessible::Grouping) {}

    QAccessible::Role role() const override {
        if (!_isControl()) {
            return QAccessible::Grouping;
        }
        return _card()->isSelectable() ? QAccessible::RadioButton : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State s = OrderedAccessible::state();
        if (_isControl() && _card()->isSelectable()) {
            s.checkable = true;
            s.checked = _card()->isSelected();
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = _card()->accessibleName();
            return name.isEmpty() ? firstText(_card()) : name;
        }
        return OrderedAccessible::text(t);
    }
    QStringList actionNames() const override {
        QStringList names = OrderedAccessible::actionNames();
        if (_isControl() && _card()->isEnabled()) {
            names.prepend(pressAction());
        }
        return names;
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            _card()->click();
            return;
        }
        OrderedAccessible::doAction(action);
    }

protected:
    QList<QWidget*> _children() const override {
        return _isControl() ? QList<QWidget*>() : OrderedAccessible::_children();
    }

private:
    Card* _card() const { return static_cast<Card*>(widget()); }
    bool _isControl() const { return _card()->isClickable() && !_card()->delegate(); }
};

// The gauge reads as a chart named by what it shows ("Download 412 Mbps"). It has no value
// interface: through AT-SPI that would offer Increase and Decrease on a measurement.
class GaugeAccessible : public QAccessibleWidget {
public:
    explicit GaugeAccessible(RadialGauge* gauge) : QAccessibleWidget(gauge, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return _gauge()->spokenValue();
            case QAccessible::Value:
                return QString::number(_gauge()->value(), 'f', 1) + QStringLiteral(" Mbps");
            case QAccessible::Description:
                return QStringLiteral("Speed gauge from 0 to %1 Mbps")
                    .arg(QString::number(_gauge()->maximum(), 'f', 0));
            default:
                return QAccessibleWidget::text(t);
        }
    }

private:
    RadialGauge* _gauge() const { return static_cast<RadialGauge*>(widget()); }
};

// A progress bar reads its name and how far it is, as a description, without the value
// interface that would offer Increase and Decrease.
class ProgressAccessible : public QAccessibleWidget {
public:
    explicit ProgressAccessible(QProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value ||
            (t == QAccessible::Description && _bar()->accessibleDescription().isEmpty())) {
            return _percent();
        }
        return QAccessibleWidget::text(t);
    }

private:
    QProgressBar* _bar() const { return static_cast<QProgressBar*>(widget()); }
    QString _percent() const {
        const QProgressBar* bar = _bar();
        const int span = bar->maximum() - bar->minimum();
        if (span <= 0) {
            return {};  // busy, no figure
        }
        const int percent = (bar->value() - bar->minimum()) * 100 / span;
        return QString::number(percent) + QStringLiteral(" %");
    }
};

// A chip is one choice of its group: a radio entry, checked when it is the chosen one. A chip
// nobody can press (an informational one, or one that only labels) is plain text.
class ChipAccessible : public QAccessibleWidget {
public:
    explicit ChipAccessible(ChoiceChip* chip) : QAccessibleWidget(chip, QAccessible::RadioButton) {}

    QAccessible::Role role() const override {
        return _labelOnly() ? QAccessible::StaticText : QAccessible::RadioButton;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (!_labelOnly()) {
            s.checkable = true;
            s.checked = _chip()->selected();
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && _chip()->accessibleName().isEmpty()) {
            return _chip()->text();
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (!_labelOnly() && _chip()->isEnabled()) {
            names.prepend(pressAction());
        }
        return names;
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && !_labelOnly()) {
            _chip()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    ChoiceChip* _chip() const { return static_cast<ChoiceChip*>(widget()); }
    bool _labelOnly() const {
        return _chip()->isInformational() ||
               _chip()->testAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

// A text field is read as its line edit, which carries the name and the focus. The wrapper
// hands the focus on (a focus proxy), so Qt would also call it focused; readers that ask for
// the state would then find the focus on an unnamed object.
class FieldAccessible : public OrderedAccessible {
public:
    explicit FieldAccessible(QWidget* field) : OrderedAccessible(field, QAccessible::Grouping) {}

    QAccessible::State state() const override {
        QAccessible::State s = OrderedAccessible::state();
        s.focused = false;
        s.focusable = false;
        return s;
    }
};

// A link: named by what it leads to, its address as the description, opened by its press.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description && _link()->accessibleDescription().isEmpty()) {
            return _link()->url().toString();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            _link()->open();
        }
    }

private:
    LinkLabel* _link() const { return static_cast<LinkLabel*>(widget()); }
};

// A screen is a pane named by its title: what a reader says when the screen takes the focus.
class ScreenAccessible : public OrderedAccessible {
public:
    explicit ScreenAccessible(Screen* screen) : OrderedAccessible(screen, QAccessible::Pane) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<Screen*>(widget())->titleBar()->title();
        }
        return OrderedAccessible::text(t);
    }
};

// Only the top screen is there to read; the covered ones are not children at all.
class StackAccessible : public OrderedAccessible {
public:
    explicit StackAccessible(NavigationStack* stack)
        : OrderedAccessible(stack, QAccessible::LayeredPane) {}

protected:
    QList<QWidget*> _children() const override {
        QWidget* top = static_cast<NavigationStack*>(widget())->top();
        return top ? QList<QWidget*>{top} : QList<QWidget*>();
    }
};

QAccessibleInterface* tarvikAccessibleFactory(const QString& key, QObject* object) {
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (key == QLatin1String("tarvik::Card")) {
        return new CardAccessible(static_cast<Card*>(widget));
    }
    if (key == QLatin1String("tarvik::RadialGauge")) {
        return new GaugeAccessible(static_cast<RadialGauge*>(widget));
    }
    if (key == QLatin1String("tarvik::ChoiceChip")) {
        return new ChipAccessible(static_cast<ChoiceChip*>(widget));
    }
    if (key == QLatin1String("tarvik::TextField")) {
        return new FieldAccessible(widget);
    }
    if (key == QLatin1String("tarvik::LinkLabel")) {
        return new LinkAccessible(static_cast<LinkLabel*>(widget));
    }
    if (key == QLatin1String("tarvik::Screen")) {
        return new ScreenAccessible(static_cast<Screen*>(widget));
    }
    if (key == QLatin1String("QProgressBar")) {
        return new ProgressAccessible(static_cast<QProgressBar*>(widget));
    }
    if (key == QLatin1String("tarvik::NavigationStack")) {
        return new StackAccessible(static_cast<NavigationStack*>(widget));
    }
    if (key == QLatin1String("QWidget")) {
        const QString role = widget->property("role").toString();
        if (role == QLatin1String("screenBody")) {
            return new OrderedAccessible(widget);
        }
        if (role == QLatin1String("optionGroup")) {
            return new OrderedAccessible(widget, QAccessible::Grouping);
        }
        if (widget->property(kChartProperty).toBool()) {
            return new QAccessibleWidget(widget, QAccessible::Chart);
        }
    }
    return nullptr;
}

}  // namespace

QList<QWidget*> childrenInReadingOrder(const QWidget* widget) {
    QList<QWidget*> ordered;
    if (const QLayout* layout = widget->layout()) {
        collect(widget, layout, ordered);
    }
    for (QObject* child : widget->children()) {
        if (child->isWidgetType()) {
            auto* w = static_cast<QWidget*>(child);
            if (!w->isWindow() && !ordered.contains(w)) {
                ordered << w;
            }
        }
    }
    return ordered;
}

void readAsGroup(QWidget* widget, const QString& name) {
    installTarvikAccessibility();
    widget->setProperty("role", QStringLiteral("optionGroup"));
    widget->setAccessibleName(name);
}

void readAsChart(QWidget* widget) {
    installTarvikAccessibility();
    widget->setProperty(kChartProperty, true);
}

void installTarvikAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(tarvikAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace tarvik
