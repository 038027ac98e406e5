#pragma once

#include <Qt>

class QKeyEvent;
class QObject;
class QWidget;

namespace korvani {

// Enter on the main keyboard or on the keypad.
bool isEnter(const QKeyEvent* event);

// The modifiers the user holds. The keypad's Enter carries a modifier of its own that is no
// key the user holds, so it is left out.
Qt::KeyboardModifiers heldModifiers(const QKeyEvent* event);

// Lets filter see the events of window and of every control on it as they are now, so the
// window's keys work wherever the focus is.
void filterEveryControl(QWidget* window, QObject* filter);

}  // namespace korvani
