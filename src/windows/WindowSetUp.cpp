/*
 * Gives windows and dialogs their common identity and look, with the dialog version built on the
 * plain one.
 */
#include "windows/WindowSetUp.h"

#include <QDialog>

#include "platform/Accessibility.h"
#include "windows/Resources.h"

namespace korvani {

void setUpWindow(QWidget* window, const char* name, const char* title) {
    exposeAsWindow(window);  // before anything tells assistive technology about it
    window->setObjectName(QString::fromLatin1(name));
    window->setWindowTitle(QString::fromLatin1(title));
    window->setWindowIcon(programIcon());
}

void setUpWindow(QDialog* dialog, const char* name, const char* title) {
    // The cast picks the QWidget overload; without it this function would call itself without end.
    setUpWindow(static_cast<QWidget*>(dialog), name, title);
    dialog->setSizeGripEnabled(false);
}

}  // namespace korvani
