#pragma once

namespace korvani {

// The platform's default warning beep.
void beep();
// How many beeps have sounded in this run; lets tests hear one.
int beepCount();

}  // namespace korvani
