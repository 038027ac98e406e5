#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "storage/FileOps.h"
#include "storage/FileStamp.h"

namespace korvani {

// Writes bytes to path without ever destroying the previous file: a temporary file in the same
// directory is written, flushed and renamed over the old one, and the directory is flushed.
// A symbolic link is followed as followFinalLinks does, so its target gets the bytes and the
// link stays (another user's link is refused and nothing is written); the old file's
// permission bits (and owner and group, where allowed) go to the new one. A file the user may
// not write is refused. Where the folder allows no temporary file but the file itself may be
// written, it is rewritten in place (room taken first; a crash during that write can tear the
// file, so beforeInPlace runs just before it begins, for the caller to keep the bytes
// elsewhere). Throws InOutError on failure and leaves the old file as it was. Returns the stamp
// of the file written, taken from its own descriptor. A new file gets newFileMode, less the
// umask.
FileStamp writeFileAtomically(FileOps& fs, const std::string& path, std::string_view bytes,
                              const std::function<void()>& beforeInPlace = {},
                              mode_t newFileMode = 0666);

}  // namespace korvani
