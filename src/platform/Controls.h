#pragma once

#include <QWidget>
#include <initializer_list>

class QLabel;
class QPushButton;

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

// As on the classic desktop, Enter on one of these buttons presses it when it has the focus.
void pressOnEnter(std::initializer_list<QPushButton*> buttons);

// Tab goes from each control to the next in this order.
void setTabChain(std::initializer_list<QWidget*> controls);

}  // namespace korvani
