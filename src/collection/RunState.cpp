/*
 * Builds the collection's paths from its two folder strings and corrects those strings after a
 * folder move. The builders join afresh on each call, so followFolder need only change the
 * strings. The settings object holds its own file name and is rebuilt.
 */
#include "collection/RunState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <utility>

#include "storage/NoteFile.h"
#include "storage/Paths.h"

namespace korvani {

std::string RunState::indexPath() const {
    return joinPath(dataDir, IndexFileName);
}

std::string RunState::notePath(const std::string& note) const {
    return joinPath(startDir, NoteFile::fileName(note));
}

std::string RunState::settingsPath() const {
    return joinPath(startDir, SettingsFileName);
}

RunState::Folder RunState::followFolder() {
    struct stat held {};
    // With no held folder to compare against, startDir stands as it is.
    if (folderFd < 0 || ::fstat(folderFd, &held) != 0) {
        return Folder::Same;
    }
    struct stat named {};
    if (::stat(systemPath(startDir), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
        return Folder::Same;
    }
    // The kernel keeps the held folder's path up to date through renames.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folderFd);
    std::string now(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link, now.data(), now.size());
    // readlink cuts silently, so a result that fills the buffer counts as cut.
    if (held.st_nlink == 0 || n <= 0 || static_cast<std::size_t>(n) >= now.size()) {
        return Folder::Gone;
    }
    now.resize(static_cast<std::size_t>(n));
    if (now.front() != '/' || ::stat(now.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
        return Folder::Gone;
    }
    const std::string was = std::exchange(startDir, now);
    if (dataDir == was) {
        dataDir = now;
    } else if (dataDir.starts_with(was + "/")) {
        // From /a/n to /b/n, /a/n/data becomes /b/n/data; the slash tested above keeps /a/n2 out.
        dataDir = now + dataDir.substr(was.size());
    }
    // Must follow the startDir change, which settingsPath() reads.
    if (settings && settings->fileName() == joinPath(was, SettingsFileName)) {
        settings = std::make_unique<ProfileFile>(settingsPath(), *fs);
    }
    return Folder::Moved;
}

}  // namespace korvani
