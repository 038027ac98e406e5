#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "CommandLine.h"

// The korvani program answers what needs no window itself, so a search in a script starts in
// a few milliseconds, without the window libraries; for a window it becomes the window program
// beside it (the same process, with the same command line).

namespace {

// The window program's path: beside this program's own file.
std::string windowProgram(const char* argv0) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder;
    if (n > 0) {
        folder.assign(self, static_cast<std::size_t>(n));
    } else if (argv0 != nullptr) {
        folder = argv0;  // no /proc: the path it was started by
    }
    const auto slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    return folder + "/korvani-window";
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace korvani::cli;
    const Request request = readCommandLine(argc, argv);
    if (request.exitStatus) {
        return *request.exitStatus;
    }
    if (request.searchWord) {
        return searchCollection(request);  // no window, no lock, nothing written
    }
    const std::string window = windowProgram(argc > 0 ? argv[0] : nullptr);
    ::execv(window.c_str(), argv);
    std::fprintf(stderr, "korvani: cannot start the window program %s: %s\n", window.c_str(),
                 std::strerror(errno));
    return NoCollection;
}
