/*
 * Decides what Qt's accessibility layer reports for chosen widgets, through two dynamic properties
 * set on them. One, on a window or holder, carries the role to report; the other, on a child,
 * drops that child from its parent's list. The factory reads the role when Qt asks for a widget's
 * interface, and the interface it makes reads the hidden mark at each query.
 */
#include "platform/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QVariant>
#include <vector>

namespace korvani {
namespace {

constexpr char WindowRoleProperty[] = "korvaniAccessibleRole";
constexpr char HiddenProperty[] = "korvaniAccessibleHidden";

// An interface with no object behind it cannot carry the mark, so it counts as shown.
bool isHidden(const QAccessibleInterface* iface) {
    return iface->object() != nullptr && iface->object()->property(HiddenProperty).toBool();
}

// Qt's own interface for a widget, with the role given and without the hidden children.
class WindowInterface : public QAccessibleWidget {
public:
    WindowInterface(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role) {}

    // Count, lookup and index all use the same filtered list, so their numbers agree: with
    // children A, B (hidden) and C, the count is 2, child(1) is C and C's index is 1.
    int childCount() const override { return static_cast<int>(shownChildren().size()); }

    QAccessibleInterface* child(int index) const override {
        const auto children = shownChildren();
        return index >= 0 && index < static_cast<int>(children.size())
                   ? children[static_cast<std::size_t>(index)]
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto children = shownChildren();
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (child != nullptr && children[i]->object() == child->object()) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

private:
    std::vector<QAccessibleInterface*> shownChildren() const {
        std::vector<QAccessibleInterface*> out;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
            QAccessibleInterface* c = QAccessibleWidget::child(i);
            if (c != nullptr && !isHidden(c)) {
                out.push_back(c);
            }
        }
        return out;
    }
};

// Qt asks each factory for the object's own class first, and no built-in interface is made
// for our window classes, so this one answers for them.
QAccessibleInterface* windowFactory(const QString&, QObject* object) {
    // Null tells Qt that this factory has no answer, so it goes on looking; the widget check also
    // makes the cast below valid.
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    const QVariant role = object->property(WindowRoleProperty);
    if (!role.isValid()) {
        return nullptr;
    }
    return new WindowInterface(static_cast<QWidget*>(object),
                               static_cast<QAccessible::Role>(role.toInt()));
}

void installFactory() {
    // The static's initialiser runs on the first call only, so repeated calls install one factory.
    static const bool installed = [] {
        QAccessible::installFactory(&windowFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void exposeAsWindow(QWidget* window) {
    installFactory();
    const QAccessible::Role role =
        qobject_cast<QDialog*>(window) != nullptr ? QAccessible::Dialog : QAccessible::Window;
    window->setProperty(WindowRoleProperty, static_cast<int>(role));
}

void leaveOutHiddenChildren(QWidget* holder) {
    installFactory();
    holder->setProperty(WindowRoleProperty, static_cast<int>(QAccessible::Client));
}

// Needs no factory here, as the mark is read by the parent's interface.
void hideFromAssistiveTechnology(QWidget* control) {
    control->setProperty(HiddenProperty, true);
}

}  // namespace korvani
