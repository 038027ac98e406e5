#pragma once

#include <string>

namespace korvani {

// Where a deleted note goes: the desktop's trash, from which the user can put it back.
class NoteTrash {
public:
    virtual ~NoteTrash() = default;
    // Moves the file at path (system bytes) to the trash; false when it could not, with the
    // file where it was.
    virtual bool moveToTrash(const std::string& path) = 0;
};

}  // namespace korvani
