/*
 * Turns the program's arguments into a Request, then moves the process into the collection
 * directory that Request names. Parsing only records choices and prints help, version or usage
 * errors; it touches no directory. Opening and searching are separate steps on the parsed result:
 * one creates a missing directory, the other never does. Both work by changing the current
 * directory, so relative paths used afterwards resolve inside the collection.
 */
#include "CommandLine.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "catalogue/CommandLineSearch.h"

#if !defined(KORVANI_RELEASE) || !defined(KORVANI_PACKAGE_VERSION)
#error "the build names the release and the package version"
#endif

namespace korvani::cli {

namespace {

constexpr const char* Usage =
    "Usage: korvani [DIRECTORY]\n"
    "   or: korvani --search WORD [DIRECTORY]\n"
    "Keeps notes under keywords and finds them again by their first letters.\n"
    "\n"
    "Opens the collection in DIRECTORY, creating the directory when it is missing.\n"
    "Without DIRECTORY, the korvani command opens $HOME/Korvani.\n"
    "\n"
    "  --search WORD  print each keyword that begins with WORD or whose note\n"
    "                 contains it, with its note's file name, and change nothing;\n"
    "                 exit 0 with hits, 1 without (or with no collection), 2 on an error\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "  --         end of options: a DIRECTORY may then begin with -\n";

}  // namespace

// Scans left to right, and the first argument that settles the outcome ends the scan: "--help
// --bogus" prints the help, while "--bogus --help" is a usage error. exitStatus is assigned only
// on those early returns; a normal parse leaves it as Request initialises it.
Request readCommandLine(int argc, char* argv[]) {
    Request request;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--help") {
            std::fputs(Usage, stdout);
            request.exitStatus = 0;
            return request;
        } else if (options && arg == "--version") {
            std::printf("Korvani %s (package version %s)\n", KORVANI_RELEASE,
                        KORVANI_PACKAGE_VERSION);
            request.exitStatus = 0;
            return request;
        } else if (options && arg == "--search" && !request.searchWord) {
            // Checked before the ++i below, which would otherwise step onto argv's terminating
            // null pointer. Because the word is consumed here, "--search -- notes" looks for "--"
            // in notes and option parsing stays on.
            if (i + 1 == argc) {
                std::fprintf(stderr, "korvani: --search needs a WORD\n%s", Usage);
                request.exitStatus = UsageError;
                return request;
            }
            request.searchWord = argv[++i];  // taken as it is, even when it begins with -
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            // The size test lets a lone "-" through as a directory name.
            std::fprintf(stderr, "korvani: unknown option %s\n%s", arg.c_str(), Usage);
            request.exitStatus = UsageError;
            return request;
        } else if (request.directory || arg.empty()) {
            std::fprintf(stderr, "korvani: %s\n%s",
                         arg.empty() ? "an empty DIRECTORY names no folder"
                                     : "only one DIRECTORY can be opened",
                         Usage);
            request.exitStatus = UsageError;
            return request;
        } else {
            request.directory = arg;
        }
    }
    return request;
}

// Missing parent directories are created too. On false the message is already printed and the
// current directory is unchanged.
bool enterCollection(const std::string& directory) {
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);  // chdir tells what went wrong
    if (::chdir(directory.c_str()) != 0) {
        std::fprintf(stderr, "korvani: cannot open the collection directory %s: %s\n",
                     directory.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Requires request.searchWord to be set, since it is dereferenced unchecked at the end.
int searchCollection(const Request& request) {
    std::string directory;
    if (request.directory) {
        // An empty HOME counts as unset; otherwise the path would become "/Korvani" at the file
        // system root.
        directory = *request.directory;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        directory = std::string(home) + "/Korvani";
    } else {
        std::fputs("korvani: HOME is not set, so there is no collection directory to search\n",
                   stderr);
        return korvani::SearchNotFound;
    }
    if (::chdir(directory.c_str()) != 0) {
        std::fprintf(stderr, "korvani: cannot open the collection directory %s: %s\n",
                     directory.c_str(), std::strerror(errno));
        return korvani::SearchNotFound;
    }
    return korvani::SearchFromCommandLine(*request.searchWord, stdout, stderr);
}

}  // namespace korvani::cli
