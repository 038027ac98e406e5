/*
 * Counts each beep before handing it on to Qt.
 */
#include "platform/Beep.h"

#include <QApplication>

namespace korvani {
namespace {
int beeps = 0;
}

void beep() {
    ++beeps;
    QApplication::beep();
}

int beepCount() {
    return beeps;
}

}  // namespace korvani
