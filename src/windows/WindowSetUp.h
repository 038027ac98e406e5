#pragma once

class QDialog;
class QWidget;

namespace korvani {

// Gives one of our windows its name, its title, the program's icon, and its role for
// assistive technology.
void setUpWindow(QWidget* window, const char* name, const char* title);
// The same for a dialog, which also keeps its fixed size without a size grip.
void setUpWindow(QDialog* dialog, const char* name, const char* title);

}  // namespace korvani
