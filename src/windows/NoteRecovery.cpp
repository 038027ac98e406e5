#include "windows/NoteRecovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "note/OpenNote.h"
#include "platform/NoteEditor.h"

namespace korvani {
namespace {

// Once a second while typing goes on: a copy costs well under a millisecond on a disk that
// flushes quickly, and a crash or a kill loses at most that second.
int delayMs = NoteRecovery::DefaultDelayMs;
std::vector<NoteRecovery*> live;
int signalPipe[2] = {-1, -1};

// Only what is safe in a handler: the byte wakes the event loop, which writes the copies.
void onSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// The platform ends the program with exit() when its display goes (Qt's "The X11 connection
// broke"): the copies are written then, on the thread that runs the windows, while the
// application still stands. A return from main has closed the windows before this runs.
void keepAtExit() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        NoteRecovery::keepAllNow();
    }
}

}  // namespace

NoteRecovery::NoteRecovery(OpenNote& note, NoteEditor* editor, QWidget* window)
    : QObject(window), note_(note), editor_(editor), window_(window) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { keepNow(); });
    connect(editor_, &NoteEditor::noteChanged, this, &NoteRecovery::changed);
    window->installEventFilter(this);
    live.push_back(this);
}

NoteRecovery::~NoteRecovery() {
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void NoteRecovery::setDelay(int ms) {
    delayMs = ms;
}

void NoteRecovery::changed() {
    if (note_.isSavedText(editor_->noteText())) {
        timer_.stop();
        pending_ = false;
        note_.dropCopy();
        return;
    }
    pending_ = true;
    // Not restarted by every key: while typing goes on, the copy still follows.
    if (!timer_.isActive()) {
        timer_.start(delayMs);
    }
}

void NoteRecovery::keepNow(bool evenIfWritten) {
    timer_.stop();
    if ((pending_ || evenIfWritten) && note_.modified()) {
        pending_ = false;
        note_.keepCopy(editor_->noteText());
    }
}

void NoteRecovery::keepAllNow() {
    for (NoteRecovery* r : live) {
        r->keepNow();
    }
}

void NoteRecovery::sessionEnding(bool mayAsk) {
    if (mayAsk) {
        // Closing a window takes it off the list: ask over a copy of it.
        std::vector<QPointer<QWidget>> windows;
        for (NoteRecovery* r : live) {
            if (r->note_.modified()) {
                windows.emplace_back(r->window_);
            }
        }
        for (const QPointer<QWidget>& w : windows) {
            if (w) {
                w->close();
            }
        }
    }
    for (NoteRecovery* r : live) {
        r->keepNow(true);
    }
}

void NoteRecovery::answerSessionManager() {
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [](QSessionManager& manager) {
        const bool mayAsk = manager.allowsInteraction();
        sessionEnding(mayAsk);
        if (mayAsk) {
            manager.release();
        }
    });
}

bool NoteRecovery::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) {
        keepNow();
    }
    return QObject::eventFilter(watched, event);
}

void NoteRecovery::endOnSignals() {
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char byte = 0;
        if (::read(signalPipe[0], &byte, 1) != 1) {
            return;
        }
        keepAllNow();
        // Ends as the signal itself would have.
        std::signal(byte, SIG_DFL);
        std::raise(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        ::sigaction(signal, &action, nullptr);
    }
    std::atexit(keepAtExit);
}

}  // namespace korvani
