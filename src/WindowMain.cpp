#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "collection/CollectionCodePage.h"
#include "collection/CollectionLock.h"
#include "collection/RunState.h"
#include "note/Recovery.h"
#include "platform/DesktopTrash.h"
#include "platform/InstanceChannel.h"
#include "platform/QtUserDialogs.h"
#include "windows/MainWindow.h"
#include "windows/NoteRecovery.h"
#include "windows/Resources.h"
#include "windows/WindowSetUp.h"

// The window program. The korvani command starts it in its own place with the command line it
// was given and has answered everything else there, so only [--codepage CP] [--] [DIRECTORY]
// is left here.

namespace {

constexpr int UsageError = 2;
constexpr int NoCollection = 1;

// The collection folder the command line names, if any; nullopt after a word the korvani
// command would have answered itself.
std::optional<std::optional<std::string>> readDirectory(int argc, char* argv[], int& codePage) {
    std::optional<std::string> directory;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--codepage" && i + 1 < argc &&
                   korvani::parseCodePage(argv[i + 1])) {
            codePage = *korvani::parseCodePage(argv[++i]);
        } else if ((options && arg.size() > 1 && arg[0] == '-') || arg.empty() || directory) {
            std::fprintf(stderr,
                         "korvani-window: takes [--] [DIRECTORY]; korvani answers %s\n"
                         "Try 'korvani --help'.\n",
                         arg.c_str());
            return std::nullopt;
        } else {
            directory = arg;
        }
    }
    return directory;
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

// Until the application stands, a fatal word from Qt means the window cannot start here (no
// display it can reach, no platform plugin): said, and ended with a status, not an abort.
bool applicationUp = false;
QtMessageHandler qtHandler = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (qtHandler != nullptr) {
        qtHandler(type, context, text);
    }
    if (type == QtFatalMsg && !applicationUp) {
        std::fputs("korvani: the window cannot start here, so no collection was opened\n", stderr);
        std::fflush(stderr);
        std::_Exit(NoCollection);
    }
}

// The collection is the current folder; one that cannot be opened is for start-up to report,
// so the lock is then simply not taken.
std::unique_ptr<korvani::CollectionLock> lockCollection() {
    // "." is the folder entered, however it was reached and even if it was renamed since.
    return std::make_unique<korvani::CollectionLock>(".");
}

std::string codePageProblem(const korvani::RunState& state) {
    if (!std::filesystem::exists(korvani::SettingsFileName)) {
        return "";
    }
    try {
        const korvani::ProfileFile settings(korvani::SettingsFileName);
        return state.codePageAsked != 0 ? korvani::codePageConflict(settings, state.codePageAsked)
                                        : (korvani::codePageOfSettings(settings), "");
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything could start a process that would inherit it.
    const int shownDescriptor = korvani::takeShownDescriptor();
    int codePage = 0;
    const auto directory = readDirectory(argc, argv, codePage);
    if (!directory) {
        return UsageError;
    }

    // The window first: a folder is made only for a window that can show it.
    qtHandler = qInstallMessageHandler(onQtMessage);
    // Qt sees no arguments: they are all ours.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    applicationUp = true;
    if (*directory && !enterCollection(**directory)) {
        return NoCollection;
    }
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
    state.codePageAsked = codePage;
    state.codePageOfLocale = korvani::codePageForLocale(korvani::characterLocaleOfEnvironment());
    // A collection whose text is in a code page this program cannot keep, or in another than
    // the one asked for, is not opened at all: nothing of it would read right.
    if (const std::string problem = codePageProblem(state); !problem.empty()) {
        korvani::QtUserDialogs().tell(korvani::MessageKind::Error,
                                      korvani::toCollectionText(problem));
        return NoCollection;
    }
    state.recoveryDir = korvani::Recovery::defaultFolder();
    // The folder itself, held for the run: renamed, it is still found, and its copies too.
    state.folderFd = lock ? lock->descriptor() : -1;
    if (state.folderFd < 0) {
        state.folderFd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    state.trash = &korvani::DesktopTrash::system();
    korvani::NoteRecovery::endOnSignals();
    korvani::NoteRecovery::answerSessionManager();
    korvani::MainWindow mainForm(state);
    if (channel) {
        channel->setWindow(&mainForm);
    }
    korvani::tellWhenShown(&mainForm, shownDescriptor);
    mainForm.show();
    // Once the collection is ours and its window is on screen: what an earlier run could not
    // save.
    korvani::afterFirstPaint(&mainForm, [&mainForm] {
        // An offer nobody asked for: keys typed as the window appeared do not answer it.
        const korvani::QtUserDialogs::Unasked unasked;
        mainForm.offerRecoveredNotes();
    });
    return QApplication::exec();
}
