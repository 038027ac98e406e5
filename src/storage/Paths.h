#pragma once

#include <dirent.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FileStamp.h"

namespace korvani {

class FileOps;

// dir + "/" + name, without doubling the separator when dir already ends with one (the root).
std::string joinPath(std::string_view dir, std::string_view name);

// The path as the system calls take it. A path holding a NUL byte would be cut short there and
// name another file, so it is refused as "File not found" (InOutError).
const char* systemPath(const std::string& path);

// True when something takes that name (file, directory, a link even when dangling), false
// when nothing does. When the system cannot tell (no search permission, an I/O error, a name
// too long) it throws InOutError with that error.
bool pathExists(FileOps& fs, const std::string& path);

// The process's current directory, as the system reports it.
std::string currentDirectory();

// The file a write to path reaches: a symbolic link at its end is followed, link after link,
// to the file it names (a missing target is returned as it is). Only links of this user or
// root are followed: one that another user could plant in a folder they may write would turn
// our write against a file of their choosing, so it is refused as "File access denied".
// Throws InOutError.
std::string followFinalLinks(FileOps& fs, std::string path);

// Writes bytes to path without ever destroying the previous file: a temporary file in the same
// directory is written, flushed and renamed over the old one, and the directory is flushed.
// A symbolic link is followed as followFinalLinks does, so its target gets the bytes and the
// link stays (another user's link is refused and nothing is written); the old file's
// permission bits (and owner and group, where allowed) go to the new one. A file the user may
// not write is refused. Where the folder allows no temporary file but the file itself may be
// written, it is rewritten in place (room taken first; a crash during that write can tear the
// file, so beforeInPlace runs just before it begins, for the caller to keep the bytes
// elsewhere). Throws InOutError on failure and leaves the old file as it was. Returns the stamp
// of the file written, taken from its own descriptor.
FileStamp writeFileAtomically(FileOps& fs, const std::string& path, std::string_view bytes,
                              const std::function<void()>& beforeInPlace = {});

// Calls each with every name in dir, without "." and "..", in the order the folder gives them;
// none when it cannot be read. The name is good for the call only.
void forEachFolderName(const std::string& dir, const std::function<void(std::string_view)>& each);

// Removes, from dir, the temporary files writeFileAtomically leaves behind when it is killed:
// regular files of this user named ".<base>.<digits>.tmp" for a base that ownsBase accepts,
// not changed for minAgeSeconds. A folder of many files is read a part at a time, so the
// caller can do other work in between. Housekeeping only: a folder that cannot be read is
// done with at once, and a file that cannot be looked at or removed is left where it is.
class StaleTemporarySweep {
public:
    StaleTemporarySweep(FileOps& fs, std::string dir,
                        std::function<bool(std::string_view base)> ownsBase, long minAgeSeconds);
    ~StaleTemporarySweep();
    StaleTemporarySweep(const StaleTemporarySweep&) = delete;
    StaleTemporarySweep& operator=(const StaleTemporarySweep&) = delete;

    // Reads up to maxEntries more of the folder's entries (the first step opens it) and removes
    // the stale temporaries among them. True once the folder has been read to its end and
    // closed; every later step then does nothing.
    bool step(std::size_t maxEntries);
    // Hears the name of every entry read, for a caller that wants the folder's listing too.
    void onEveryEntry(std::function<void(std::string_view name)> seen) { seen_ = std::move(seen); }

private:
    std::function<void(std::string_view name)> seen_;
    FileOps& fs_;
    std::string dir_;
    std::function<bool(std::string_view base)> ownsBase_;
    long minAgeSeconds_;
    DIR* stream_ = nullptr;
    bool done_ = false;
};

}  // namespace korvani
