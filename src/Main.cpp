#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "catalogue/CollectionLock.h"
#include "catalogue/CommandLineSearch.h"
#include "catalogue/Recovery.h"
#include "catalogue/RunState.h"
#include "platform/InstanceChannel.h"
#include "platform/QtUserDialogs.h"
#include "storage/Errors.h"
#include "storage/Paths.h"
#include "windows/NoteRecovery.h"
#include "windows/Resources.h"
#include "windows/korvani.h"

#if !defined(KORVANI_RELEASE) || !defined(KORVANI_PACKAGE_VERSION)
#error "the build names the release and the package version"
#endif

namespace {

constexpr const char* Usage =
    "Usage: korvani [DIRECTORY]\n"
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
    "                 notes in Windows-1252; in the C locale both are the notes' own\n"
    "                 bytes, unchanged (LC_ALL=C korvani --search WORD, for scripts).\n"
    "                 Exit 0 with hits; 1 without, or with no collection (a folder\n"
    "                 without dbase.dat, or no $HOME/Korvani yet); 2 on an error:\n"
    "                 a DIRECTORY, settings file, index or note that cannot be read,\n"
    "                 or a WORD that Windows-1252 cannot hold\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "  --             end of options: a DIRECTORY may then begin with -\n";

constexpr int UsageError = 2;
constexpr int NoCollection = 1;

// What the command line asks for: the collection folder to open, if any, or an exit status
// once everything is said.
struct Request {
    std::optional<std::string> directory;
    std::optional<std::string> searchWord;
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

// The program works on its current folder, so opening a collection elsewhere is moving
// there, before start-up and the lock look at it.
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
    std::string problem;
    const auto word = terminal->toCodePage(*request.searchWord, problem);
    if (!word) {
        std::fprintf(stderr, "korvani: WORD %s\n", problem.c_str());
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
    return korvani::SearchFromCommandLine(*word, *terminal, stdout, stderr);
}

// The collection is the current folder; one that cannot be opened is for start-up to report,
// so the lock is then simply not taken.
std::unique_ptr<korvani::CollectionLock> lockCollection() {
    // "." is the folder entered, however it was reached and even if it was renamed since.
    return std::make_unique<korvani::CollectionLock>(".");
}

}  // namespace

int main(int argc, char* argv[]) {
    const Request request = readCommandLine(argc, argv);
    if (request.exitStatus) {
        return *request.exitStatus;
    }
    if (request.searchWord) {
        return searchCollection(request);  // no window, no lock, nothing written
    }
    if (request.directory && !enterCollection(*request.directory)) {
        return NoCollection;
    }

    // Qt sees no arguments: they are all ours.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // The application title; no display name, so window captions stay exactly as given.
    QApplication::setApplicationName(QStringLiteral("Korvani"));
    QApplication::setDesktopFileName(QStringLiteral("org.korvani.Korvani"));
    QApplication::setWindowIcon(korvani::programIcon());

    // One writer per collection: a second start brings the first to the front and ends.
    const auto lock = lockCollection();
    using State = korvani::CollectionLock::State;
    if (lock && lock->state() == State::HeldElsewhere) {
        // A holder of another user, or one without a channel, cannot be raised: say so.
        const std::string& channelPath = lock->channelPath();
        if (channelPath.empty() || !korvani::InstanceChannel::askToRaise(channelPath, 1000)) {
            korvani::QtUserDialogs().tell(
                korvani::MessageKind::Information,
                "This collection is already open in another Korvani window.");
        }
        return 0;
    }
    std::unique_ptr<korvani::InstanceChannel> channel;
    if (lock && lock->state() == State::Held && !lock->channelPath().empty()) {
        channel = std::make_unique<korvani::InstanceChannel>(lock->channelPath());
    }

    korvani::RunState state;
    state.RecoveryDir = korvani::Recovery::defaultFolder();
    korvani::NoteRecovery::endOnSignals();
    korvani::NoteRecovery::answerSessionManager();
    korvani::TMainForm mainForm(state);
    if (channel) {
        channel->setWindow(&mainForm);
    }
    mainForm.show();
    // Once the collection is ours and its window is up: what an earlier run could not save.
    QTimer::singleShot(0, &mainForm, [&mainForm] { mainForm.offerRecoveredNotes(); });
    return QApplication::exec();
}
