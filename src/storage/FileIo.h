#pragma once

#include <cstddef>

#include "storage/FileOps.h"

namespace korvani {

// Loops over partial transfers and EINTR. Return 0, or the errno that stopped them; a write
// that makes no progress counts as a full disk.
int writeAll(FileOps& fs, int fd, const void* data, std::size_t size);
// Reads until size bytes or end of file; got says how many arrived.
int readUpTo(FileOps& fs, int fd, void* data, std::size_t size, std::size_t& got);
// The same from offset on, without moving the file position, in up to `parts` pieces read side
// by side when the layer allows threads: a large read then takes its memory's first touch on
// several cores. got counts the bytes before the first piece that came up short.
int readUpToAt(FileOps& fs, int fd, void* data, std::size_t size, off_t offset,
               std::size_t& got, unsigned parts = 1);
// Closes without changing errno.
void closeQuietly(FileOps& fs, int fd);

}  // namespace korvani
