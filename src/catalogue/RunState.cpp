/*
 * Builds the run's file paths and keeps them right when the collection folder is renamed. Paths
 * are put together anew at each call, so once followFolder has updated StartDir and DataDir they
 * name the new place; a path string fetched earlier does not.
 */
#include "catalogue/RunState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <utility>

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

RunState::Folder RunState::followFolder() {
    struct stat held {};
    if (FolderFd < 0 || ::fstat(FolderFd, &held) != 0) {
        return Folder::Same;
    }
    struct stat named {};
    if (::stat(systemPath(StartDir), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
        return Folder::Same;
    }
    // The kernel keeps the held folder's path up to date through renames.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", FolderFd);
    std::string now(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link, now.data(), now.size());
    // A link count of 0 means the folder was removed. readlink cuts a long path silently, so a
    // full buffer counts as gone.
    if (held.st_nlink == 0 || n <= 0 || static_cast<std::size_t>(n) >= now.size()) {
        return Folder::Gone;
    }
    now.resize(static_cast<std::size_t>(n));
    if (now.front() != '/' || ::stat(now.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
        return Folder::Gone;
    }
    // Nothing in the state changes before this line, so Gone leaves it as it was.
    const std::string was = std::exchange(StartDir, now);
    if (DataDir == was) {
        DataDir = now;
    } else if (DataDir.starts_with(was + "/")) {
        // With "/a/notes" moved to "/b/x", "/a/notes/data" becomes "/b/x/data"; the slash in the
        // test keeps "/a/notes2" out.
        DataDir = now + DataDir.substr(was.size());
    }
    if (Settings && Settings->fileName() == joinPath(was, SettingsFileName)) {
        Settings = std::make_unique<ProfileFile>(settingsPath(), *fs);
    }
    return Folder::Moved;
}

}  // namespace korvani
