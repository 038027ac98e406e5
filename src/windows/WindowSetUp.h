#pragma once

#include <functional>

class QDialog;
class QWidget;

namespace korvani {

// Gives one of our windows its name, its title, the program's icon, and its role for
// assistive technology.
void setUpWindow(QWidget* window, const char* name, const char* title);
// The same for a dialog, which also keeps its fixed size without a size grip.
void setUpWindow(QDialog* dialog, const char* name, const char* title);

// Runs then once the window's first paint has been handed to the window system, after what
// was asked for before it: for work that is no part of opening the window. Never, when the
// window goes before it is painted.
void afterFirstPaint(QWidget* window, std::function<void()> then);

// For a launcher that times the start (the benchmark): the descriptor KORVANI_SHOWN_FD names,
// or -1 when it names no open descriptor above standard error. The variable leaves the
// environment and the descriptor is closed on exec, so nothing the program starts inherits
// either. Call it first thing, before anything can start a process.
int takeShownDescriptor();
// Writes one line to descriptor once window has first been painted and that paint handed to
// the window system, then closes it. Nothing when descriptor is -1.
void tellWhenShown(QWidget* window, int descriptor);

}  // namespace korvani
