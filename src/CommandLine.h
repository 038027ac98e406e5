#pragma once

#include <optional>
#include <string>

// The command line both programs read: the one that answers in the terminal (--search, --help,
// --version) without loading the window libraries, and the window program it starts.
namespace korvani::cli {

constexpr int UsageError = 2;
constexpr int NoCollection = 1;

// What the command line asks for: the collection folder to open, if any, or an exit status
// once everything is said.
struct Request {
    std::optional<std::string> directory;
    std::optional<std::string> searchWord;
    std::optional<int> exitStatus;
};

// Reads the arguments; for --help, --version and a mistake, says what there is to say and sets
// the exit status.
Request readCommandLine(int argc, char* argv[]);

// The program works on its current folder, so opening a collection elsewhere is moving
// there, before start-up and the lock look at it.
bool enterCollection(const std::string& directory);

// A search only reads: it enters the collection's folder but never creates one, and without
// DIRECTORY looks where the korvani command opens by default.
int searchCollection(const Request& request);

}  // namespace korvani::cli
