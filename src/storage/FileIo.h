#pragma once

#include <cstddef>
#include <functional>

#include "storage/FileOps.h"

namespace korvani {

// Loops over partial transfers and EINTR. Return 0, or the errno that stopped them; a write
// that makes no progress counts as a full disk.
int writeAll(FileOps& fs, int fd, const void* data, std::size_t size);
// Reads until size bytes or end of file; got says how many arrived.
int readUpTo(FileOps& fs, int fd, void* data, std::size_t size, std::size_t& got);
// The same from offset on, without moving the file position.
int readUpToAt(FileOps& fs, int fd, void* data, std::size_t size, off_t offset, std::size_t& got);
// A read like readUpToAt, for a caller that wants it made some other way.
using ReadAt = std::function<int(FileOps& fs, int fd, void* data, std::size_t size, off_t offset,
                                 std::size_t& got)>;
// Closes without changing errno.
void closeQuietly(FileOps& fs, int fd);

}  // namespace korvani
