#pragma once

#include <string>
#include <string_view>

namespace korvani {

class FileOps;

// dir + "/" + name, without doubling the separator when dir already ends with one (the root).
std::string joinPath(std::string_view dir, std::string_view name);

// True when something of that name exists (file, directory or anything else).
bool pathExists(FileOps& fs, const std::string& path);

// The process's current directory, as the system reports it.
std::string currentDirectory();

// Writes bytes to path without ever destroying the previous file: a temporary file in the same
// directory is written, flushed and renamed over the old one. Throws InOutError on failure and
// leaves the old file as it was.
void writeFileAtomically(FileOps& fs, const std::string& path, std::string_view bytes);

}  // namespace korvani
