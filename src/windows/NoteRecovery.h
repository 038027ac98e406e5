#pragma once

#include <QObject>
#include <QTimer>

namespace korvani {

class NoteEditor;
class OpenNote;

// Keeps a note window's unsaved text in its recovery copy: a while after a change (so at most
// once in that while as typing goes on), at once when the window loses the focus, and at once
// on SIGTERM or SIGHUP. Undoing back to the saved text removes the copy at once.
class NoteRecovery : public QObject {
    Q_OBJECT
public:
    NoteRecovery(OpenNote& note, NoteEditor* editor, QWidget* window);
    ~NoteRecovery() override;

    // How long after a change the copy is written; tests shorten it.
    static void setDelay(int ms);
    // Writes every window's pending copy now: the session is ending.
    static void keepAllNow();

    // From the program entry: SIGTERM and SIGHUP keep every pending copy, then end the program
    // as the signal would have.
    static void endOnSignals();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();
    void keepNow();

    OpenNote& note_;
    NoteEditor* editor_;
    QTimer timer_;
    bool pending_ = false;
};

}  // namespace korvani
