/*
 * Gives windows shared key tests and one event filter for all their controls.
 */
#include "platform/KeyEvents.h"

#include <QKeyEvent>
#include <QWidget>

namespace korvani {

bool isEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

Qt::KeyboardModifiers heldModifiers(const QKeyEvent* event) {
    return event->modifiers() & ~Qt::KeypadModifier;
}

void filterEveryControl(QWidget* window, QObject* filter) {
    // findChildren() leaves out the window itself, so it gets the filter separately.
    window->installEventFilter(filter);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        w->installEventFilter(filter);
    }
}

}  // namespace korvani
