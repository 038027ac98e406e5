#pragma once

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <initializer_list>
#include <utility>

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

// A named label; with a buddy, the label names the buddy (see labelControl).
QLabel* makeLabel(const char* text, const char* name, QWidget* parent, QWidget* buddy = nullptr);

// Ties a label to the control it stands beside: the label's Alt letter, where it has one, gives
// the control the focus, and a screen reader speaks the label's text as the control's name.
// A label without an '&' gets no Alt letter from this.
void labelControl(QLabel* label, QWidget* control);

// A named one-line box for a keyword (a KeywordBox): text is held to the code page as it
// enters, and typing and pasting stop at the longest keyword.
QLineEdit* makeKeywordBox(const char* name, QWidget* parent);

// Tab goes from each control to the next in this order.
void setTabChain(std::initializer_list<QWidget*> controls);

// Runs action when key is pressed in window, wherever its focus is; not while another window
// (a message box, a dialog over it) is the active one.
template <typename Action>
void onKey(QWidget* window, const QKeySequence& key, Action&& action) {
    QObject::connect(new QShortcut(key, window), &QShortcut::activated, window,
                     std::forward<Action>(action));
}

}  // namespace korvani
