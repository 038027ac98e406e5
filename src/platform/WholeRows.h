#pragma once

#include <QAbstractScrollArea>

namespace korvani {

// The tallest height not above the list's own that shows only whole rows of rowHeight inside
// its frame (at least one row).
inline int wholeRowsHeight(const QAbstractScrollArea& list, int rowHeight) {
    const int frame = 2 * list.frameWidth();
    const int rows = (list.height() - frame) / rowHeight;
    return frame + (rows > 0 ? rows : 1) * rowHeight;
}

}  // namespace korvani
