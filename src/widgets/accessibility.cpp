#include "widgets/accessibility.h"

#include "widgets/card.h"
#include "widgets/navigation_stack.h"
#include "widgets/radial_gauge.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLayout>

namespace tarvik {

namespace {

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

// The gauge reads as an indicator whose value is the speed it shows, in Mbps.
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(RadialGauge* gauge)
        : QAccessibleWidget(gauge, QAccessible::Indicator) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return QString::number(_gauge()->value(), 'f', 1) + QStringLiteral(" Mbps");
        }
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override { return _gauge()->value(); }
    void setCurrentValue(const QVariant&) override {}  // it shows a measurement; not settable
    QVariant maximumValue() const override { return _gauge()->maximum(); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    RadialGauge* _gauge() const { return static_cast<RadialGauge*>(widget()); }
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
    if (key == QLatin1String("tarvik::NavigationStack")) {
        return new StackAccessible(static_cast<NavigationStack*>(widget));
    }
    if (key == QLatin1String("QWidget") &&
        widget->property("role").toString() == QLatin1String("screenBody")) {
        return new OrderedAccessible(widget);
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

void installTarvikAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(tarvikAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace tarvik
