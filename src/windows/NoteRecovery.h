#pragma once

#include <QObject>
#include <QTimer>

namespace korvani {

class NoteEditor;
class OpenNote;

// Keeps a note window's unsaved text in its recovery copy: a while after a change (so at most
// once in that while as typing goes on), at once when the window loses the focus, and at once
// on SIGTERM, SIGHUP, SIGINT or SIGQUIT or when the display goes. Undoing back to the saved text
// removes the copy at once.
class NoteRecovery : public QObject {
    Q_OBJECT
public:
    NoteRecovery(OpenNote& note, NoteEditor* editor, QWidget* window);
    ~NoteRecovery() override;

    static constexpr int DefaultDelayMs = 1000;
    // How long after a change the copy is written; tests shorten it.
    static void setDelay(int ms);
    // Writes every window's pending copy now: the session is ending.
    static void keepAllNow();

    // From the program entry: SIGTERM, SIGHUP, SIGINT and SIGQUIT keep every pending copy, then
    // end the program as the signal would have; so does the end the platform makes when the
    // display goes.
    static void endOnSignals();

    // The desktop session is ending. When it lets us ask, each note window with changes asks
    // the close question, so nothing goes without the user's answer; otherwise, or where a
    // save on closing failed, every copy is written at once and the session ends with it.
    static void sessionEnding(bool mayAsk);
    // From the program entry: answers the session manager's request through sessionEnding.
    static void answerSessionManager();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();
    void keepNow(bool evenIfWritten = false);

    OpenNote& note_;
    NoteEditor* editor_;
    QWidget* window_;
    QTimer timer_;
    bool pending_ = false;
};

}  // namespace korvani
