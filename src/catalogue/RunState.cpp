/*
 * Joins each path afresh from the current folder fields on every call, so a changed StartDir or
 * DataDir counts at once.
 */
#include "catalogue/RunState.h"

#include "storage/NoteFile.h"
#include "storage/Paths.h"

namespace korvani {

std::string RunState::indexPath() const {
    return joinPath(DataDir, IndexFileName);
}

std::string RunState::notePath(const std::string& note) const {
    return joinPath(StartDir, NoteFile::fileName(note));
}

std::string RunState::settingsPath() const {
    return joinPath(StartDir, SettingsFileName);
}

}  // namespace korvani
