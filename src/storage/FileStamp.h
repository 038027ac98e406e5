#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

#include "storage/FileOps.h"

namespace korvani {

// What tells one version of a file from the next: which file it is (device and inode), its
// size, and its modification and change times to the nanosecond. The change time cannot be set
// back by hand, so an edit in place that restores the modification time still shows. A file
// that is not there has the stamp of "absent". Take it from the descriptor that read or wrote
// the bytes: a second look at the path may see another file.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::time_t seconds = 0;
    long nanoseconds = 0;
    std::time_t changeSeconds = 0;
    long changeNanoseconds = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;

    static FileStamp of(const struct stat& st);
    // The stamp of the file a path names (links followed). Throws InOutError when the system
    // cannot tell.
    static FileStamp ofPath(FileOps& fs, const std::string& path);
    // The stamp of an open file. Throws InOutError.
    static FileStamp ofOpen(FileOps& fs, int fd);
};

}  // namespace korvani
