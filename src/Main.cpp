#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "collection/CollectionCodePage.h"
#include "search/CommandLineSearch.h"
#include "search/TerminalText.h"

// The korvani command answers what needs no window itself, so a search from a script never
// loads the window libraries; for a window it becomes korvani-window beside it, the same
// process with the same command line.

#if !defined(KORVANI_RELEASE) || !defined(KORVANI_PACKAGE_VERSION)
#error "the build names the release and the package version"
#endif

namespace {

constexpr const char* Usage =
    "Usage: korvani [--codepage CP] [DIRECTORY]\n"
    "   or: korvani --search WORD [DIRECTORY]\n"
    "Keeps notes under keywords and finds them again by their first letters.\n"
    "\n"
    "Opens the collection in DIRECTORY, creating the directory when it is missing.\n"
    "Without DIRECTORY, the korvani command and the menu entry open $HOME/Korvani,\n"
    "while the program they start opens the current directory when it is given\n"
    "none; --search without DIRECTORY searches $HOME/Korvani.\n"
    "\n"
    "  --search WORD  print each keyword that begins with WORD or whose note\n"
    "                 contains it, with its note's file name, and change nothing.\n"
    "                 WORD and the keywords are in the locale's character set, the\n"
    "                 notes in the collection's code page; in the C locale both are\n"
    "                 the notes' own bytes, unchanged (LC_ALL=C korvani --search WORD,\n"
    "                 for scripts).\n"
    "                 Exit 0 with hits; 1 without, or with no collection (a folder\n"
    "                 without dbase.dat, or no $HOME/Korvani yet); 2 on an error:\n"
    "                 a DIRECTORY, settings file, index or note that cannot be read,\n"
    "                 or a WORD that the collection's code page cannot hold\n"
    "  --codepage CP  the code page a new collection keeps its text in: 874,\n"
    "                 1250 to 1258 (or cp1251, windows-1251), or 65001 (utf-8);\n"
    "                 without it a first start follows the locale's language, and\n"
    "                 the C locale gives 1252. For a collection whose korvani.ini\n"
    "                 names no code page (one made on another system, say), it says\n"
    "                 which one its text is in and is written there; one that names\n"
    "                 another is not opened. Double-byte code pages (932, 936, 949,\n"
    "                 950) are not kept.\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "  --             end of options: a DIRECTORY may then begin with -\n";

constexpr int UsageError = 2;
// As a shell says of a command it cannot run.
constexpr int NoWindowProgram = 127;

// What the command line asks for: the collection folder to open, if any, or an exit status
// once everything is said.
struct Request {
    std::optional<std::string> directory;
    std::optional<std::string> searchWord;
    int codePage = 0;
    std::optional<int> exitStatus;
};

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
            if (i + 1 == argc) {
                std::fprintf(stderr, "korvani: --search needs a WORD\n%s", Usage);
                request.exitStatus = UsageError;
                return request;
            }
            request.searchWord = argv[++i];  // taken as it is, even when it begins with -
        } else if (options && arg == "--codepage" && request.codePage == 0) {
            const auto number = i + 1 < argc ? korvani::parseCodePage(argv[i + 1]) : std::nullopt;
            if (!number) {
                std::fprintf(stderr,
                             "korvani: --codepage takes 874, 1250 to 1258, 65001 or utf-8%s%s\n%s",
                             i + 1 < argc ? ", not " : "", i + 1 < argc ? argv[i + 1] : "", Usage);
                request.exitStatus = UsageError;
                return request;
            }
            request.codePage = *number;
            ++i;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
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

// A search only reads: it enters the collection's folder but never creates one, and without
// DIRECTORY looks where the korvani command opens by default, which is no collection until
// the first start makes it.
int searchCollection(const Request& request) {
    std::unique_ptr<korvani::TerminalText> terminal;
    try {
        terminal = std::make_unique<korvani::TerminalText>(korvani::TerminalText::localeCodeset());
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "korvani: %s\n", e.what());
        return korvani::SearchFailed;
    }
    std::string directory;
    if (request.directory) {
        directory = *request.directory;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        directory = std::string(home) + "/Korvani";
    } else {
        std::fputs("korvani: HOME is not set, so there is no collection directory to search\n",
                   stderr);
        return korvani::SearchFailed;
    }
    if (::chdir(directory.c_str()) != 0) {
        const int err = errno;
        if (!request.directory && err == ENOENT) {
            std::fprintf(stderr, "korvani: no collection here: %s does not exist\n",
                         directory.c_str());
            return korvani::SearchNotFound;
        }
        std::fprintf(stderr, "korvani: cannot open the collection directory %s: %s\n",
                     directory.c_str(), std::strerror(err));
        return korvani::SearchFailed;
    }
    return korvani::searchFromCommandLine(*request.searchWord, *terminal, stdout, stderr,
                                          request.codePage);
}

// The window program is the file korvani-window in this program's own folder, wherever the
// command line reached it from.
std::string windowProgram(const char* argv0) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path;
    if (n > 0) {
        path.assign(self, static_cast<std::size_t>(n));
    } else if (argv0 != nullptr) {
        path = argv0;  // no /proc: the path it was started by
    }
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
           "/korvani-window";
}

}  // namespace

int main(int argc, char* argv[]) {
    const Request request = readCommandLine(argc, argv);
    if (request.exitStatus) {
        return *request.exitStatus;
    }
    if (request.searchWord) {
        // No window, no lock, nothing written. Everything said is flushed: ending at once
        // spares taking down the reading threads one by one, which costs more than small
        // searches do.
        const int status = searchCollection(request);
        std::fflush(nullptr);
        std::_Exit(status);
    }
    const std::string window = windowProgram(argc > 0 ? argv[0] : nullptr);
    ::execv(window.c_str(), argv);
    std::fprintf(stderr, "korvani: cannot start the window program %s: %s\n", window.c_str(),
                 std::strerror(errno));
    return NoWindowProgram;
}
