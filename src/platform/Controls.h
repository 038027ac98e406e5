#pragma once

#include <QWidget>
#include <initializer_list>

class QLabel;
class QLineEdit;

namespace korvani {

// The small steps every window's controls are built with.

// Gives a new control the name the window's code and its tests know it by.
template <typename W>
W* named(W* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// A named label; with a buddy, the label's Alt letter gives the buddy the focus.
QLabel* makeLabel(const char* text, const char* name, QWidget* parent, QWidget* buddy = nullptr);

// A named one-line box for a keyword (a KeywordBox): text is held to the code page as it
// enters, and typing and pasting stop at the longest keyword.
QLineEdit* makeKeywordBox(const char* name, QWidget* parent);

// Tab goes from each control to the next in this order.
void setTabChain(std::initializer_list<QWidget*> controls);

}  // namespace korvani
