#pragma once

#include "collection/NoteTrash.h"

namespace korvani {

// The desktop's trash as the freedesktop.org layout has it: the home trash, or the .Trash-UID
// folder at the top of another file system, each file with its .trashinfo, so a file manager
// or another desktop program puts the note back.
class DesktopTrash : public NoteTrash {
public:
    bool moveToTrash(const std::string& path) override;

    static DesktopTrash& system();
};

}  // namespace korvani
