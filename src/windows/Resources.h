#pragma once

#include <QIcon>

namespace korvani {

// Makes the program's images (compiled into this library) available; safe to call often.
void loadResources();

// The program's icon, which every window shows.
QIcon programIcon();

}  // namespace korvani
