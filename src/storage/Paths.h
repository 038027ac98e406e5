#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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

// The folder part of path: "." when it has none, "/" for a file in the root.
std::string directoryOf(const std::string& path);

// Calls each with every name in dir, without "." and "..", in the order the folder gives them;
// none when it cannot be read. The name is good for the call only.
void forEachFolderName(const std::string& dir, const std::function<void(std::string_view)>& each);

}  // namespace korvani
