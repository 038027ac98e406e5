#pragma once

class QWidget;

namespace korvani {

// What assistive technology (a screen reader, over AT-SPI) is told about our windows.

// A window of its own class is told as a frame, a dialog as a dialog: Qt tells a plain
// top-level QWidget as a filler, which a screen reader does not announce as a window.
void exposeAsWindow(QWidget* window);

// Leaves a control out of its window's children as assistive technology sees them, for a
// control that is there only for a key or only for the look. It still works as before. The
// control is a direct child of a window given to exposeAsWindow, or of a holder given to
// leaveOutHiddenChildren.
void hideFromAssistiveTechnology(QWidget* control);

// For a plain widget that holds a window's controls in its stead (a scrolled sheet): it leaves
// out the hidden controls as the window would.
void leaveOutHiddenChildren(QWidget* holder);

}  // namespace korvani
