#include <QApplication>
#include <memory>

#include "CommandLine.h"
#include "catalogue/CollectionLock.h"
#include "catalogue/RunState.h"
#include "platform/InstanceChannel.h"
#include "platform/QtUserDialogs.h"
#include "storage/Errors.h"
#include "storage/Paths.h"
#include "windows/Resources.h"
#include "windows/korvani.h"

// The window program, started by the korvani program with the command line it was given.

namespace {

// The collection is the current folder; a folder that cannot be named is for start-up to
// report, so the lock is then simply not taken.
std::unique_ptr<korvani::CollectionLock> lockCollection() {
    try {
        return std::make_unique<korvani::CollectionLock>(korvani::currentDirectory());
    } catch (const korvani::PlatformError&) {
        return nullptr;
    }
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
        if (!korvani::InstanceChannel::askToRaise(lock->channelPath(), 1000)) {
            korvani::QtUserDialogs().tell(
                korvani::MessageKind::Information,
                "This collection is already open in another Korvani window.");
        }
        return 0;
    }
    std::unique_ptr<korvani::InstanceChannel> channel;
    if (lock && lock->state() == State::Held) {
        channel = std::make_unique<korvani::InstanceChannel>(lock->channelPath());
    }

    korvani::RunState state;
    state.OnlyWriter = lock && lock->state() == State::Held;
    korvani::TMainForm mainForm(state);
    if (channel) {
        channel->setWindow(&mainForm);
    }
    mainForm.show();
    return QApplication::exec();
}
