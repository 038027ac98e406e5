#pragma once

#include <cstddef>

#include "storage/FileOps.h"

namespace korvani {

// readUpToAt in up to `parts` pieces read side by side when the layer allows threads: a large
// read then takes its memory's first touch on several cores. got counts the bytes before the
// first piece that came up short.
int readUpToAtInParts(FileOps& fs, int fd, void* data, std::size_t size, off_t offset,
                      std::size_t& got, unsigned parts);

}  // namespace korvani
