#include "windows/NoteRecovery.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "collection/StartUp.h"
#include "note/OpenNote.h"
#include "note/Recovery.h"
#include "platform/ModalDriver.h"
#include "platform/NoteEditor.h"
#include "support/ChildProcess.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/MainWindow.h"
#include "windows/NoteWindow.h"

namespace korvani {
namespace {

using test::child;
using test::ModalDriver;
using test::showActive;
using test::waitFor;

constexpr int ShortDelayMs = 150;

// Note 5 has the keyword phone, note 6 photo; unsaved text is kept in a folder of the test's.
class NoteRecoveryTest : public test::WindowTest {
protected:
    void SetUp() override {
        c.addRecord(5, "phone");
        c.addRecord(6, "photo");
        c.write("5.dbs", "John 555-0142\r\n");
        c.write("6.dbs", "summer");
        state.recoveryDir = recovery_.path() + "/recovery";
        NoteRecovery::setDelay(ShortDelayMs);
    }
    void TearDown() override { NoteRecovery::setDelay(NoteRecovery::DefaultDelayMs); }

    std::vector<RecoveryCopy> copies() const {
        return Recovery::copiesOf(state.recoveryDir, Recovery::identify(c.dir()));
    }
    std::string keptText() const {
        const auto kept = copies();
        return kept.size() == 1 ? kept[0].text : "(" + std::to_string(kept.size()) + " copies)";
    }

    void openNote(const std::string& note = "5") {
        ASSERT_EQ(startUp(state, catalog), 0);
        view = std::make_unique<NoteWindow>(state, catalog, note, openedBy);
        showActive(view.get());
        memo = child<NoteEditor>(view.get(), "Memo");
    }
    void type(const char* text) {
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, text);
    }

    // The program in a child process, the note open and typed into; it tells the pipe once the
    // keys are in and then runs until it is ended. Returns its pid.
    pid_t typeInChild(const char* text, bool endOnSignals) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(20);
            const rlimit noCore{0, 0};  // SIGQUIT would leave one in the test's folder
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::close(ready[0]);
            if (endOnSignals) {
                NoteRecovery::endOnSignals();
            }
            openNote();
            type(text);
            [[maybe_unused]] const ssize_t n = ::write(ready[1], "t", 1);
            QEventLoop loop;
            loop.exec();
            ::_exit(0);
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char byte = 0;
        EXPECT_TRUE(::poll(&p, 1, 20000) == 1 && ::read(ready[0], &byte, 1) == 1)
            << "the program in the child never typed";
        ::close(ready[0]);
        return pid;
    }
    static int endedBy(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status)) {
            return 0;
        }
        return WTERMSIG(status);
    }

    // The next start: the main window, then the offers.
    void startAgain() {
        state = RunState{};
        state.recoveryDir = recovery_.path() + "/recovery";
        main = std::make_unique<MainWindow>(state);
        showActive(main.get());
    }

    test::TempDir recovery_;
    std::unique_ptr<NoteWindow> view;
    std::string openedBy;  // the keyword openNote opens the note by
    std::unique_ptr<MainWindow> main;
    NoteEditor* memo = nullptr;
};

TEST_F(NoteRecoveryTest, TextTypedBeforeAKillIsOfferedBackAndOpensAsChanged) {
    const pid_t pid = typeInChild(" and Ann", false);
    // Killed well after the last key, with no chance to do anything about it.
    QTest::qWait(ShortDelayMs * 4);
    EXPECT_TRUE(waitFor([&] { return copies().size() == 1; }));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(endedBy(pid), SIGKILL);
    EXPECT_EQ(c.read("5.dbs"), "John 555-0142\r\n");

    startAgain();
    script.choose(Choice::Yes);
    script.answer(true);  // Save Changes ?
    bool shown = false;
    ModalDriver<NoteWindow> driver([&](NoteWindow* w) {
        auto* text = child<NoteEditor>(w, "Memo");
        shown = text->noteText() == "John 555-0142\r\n and Ann" && w->note().modified();
        w->close();
    });
    main->offerRecoveredNotes();
    EXPECT_TRUE(shown);
    ASSERT_EQ(script.shown().size(), 2U);
    EXPECT_EQ(script.shown()[0].caption, "Korvani");
    EXPECT_EQ(script.shown()[0].text,
              "Korvani ended without saving your changes to the note \"phone\". Open the note "
              "with those changes?");
    EXPECT_EQ(script.shown()[1].text, "Save Changes ?");
    EXPECT_EQ(c.read("5.dbs"), "John 555-0142\r\n and Ann");
    EXPECT_TRUE(copies().empty());
}

// Ended by the session, the system or the launching terminal (Ctrl+C, Ctrl+\) rather than
// killed: the text is kept at once, the program ends as the signal would have it, and the next
// start offers the text back.
TEST_F(NoteRecoveryTest, SigtermOrSighupKeepsTheTextAtOnceAndEndsTheProgramAsTheSignalDoes) {
    NoteRecovery::setDelay(60000);  // only the signal writes it
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(::sigabbrev_np(signal));
        const pid_t pid = typeInChild("Mary", true);
        ::kill(pid, signal);
        ASSERT_EQ(endedBy(pid), signal);
        EXPECT_EQ(keptText(), "John 555-0142\r\nMary");
        ASSERT_EQ(copies().size(), 1U);
        EXPECT_EQ(copies()[0].stamp, FileStamp::ofPath(FileOps::system(), c.path("5.dbs")));
        if (signal != SIGTERM) {
            Recovery::remove(copies()[0].file);
        }
    }

    // What SIGTERM kept is offered back at the next start, and restored as changed text.
    startAgain();
    script.choose(Choice::Yes);
    script.answer(true);  // Save Changes ?
    bool shown = false;
    ModalDriver<NoteWindow> driver([&](NoteWindow* w) {
        shown = child<NoteEditor>(w, "Memo")->noteText() == "John 555-0142\r\nMary" &&
                w->note().modified();
        w->close();
    });
    main->offerRecoveredNotes();
    EXPECT_TRUE(shown);
    EXPECT_EQ(c.read("5.dbs"), "John 555-0142\r\nMary");
    EXPECT_TRUE(copies().empty());
}

TEST_F(NoteRecoveryTest, NoRemovesTheCopyAndCancelKeepsItForTheNextStart) {
    const pid_t pid = typeInChild("Mary", false);
    ASSERT_TRUE(waitFor([&] { return copies().size() == 1; }));
    ::kill(pid, SIGKILL);
    endedBy(pid);

    startAgain();
    script.choose(Choice::Cancel);
    main->offerRecoveredNotes();
    EXPECT_EQ(script.texts().size(), 1U);
    EXPECT_EQ(keptText(), "John 555-0142\r\nMary");

    startAgain();
    script.clear();
    script.choose(Choice::No);
    main->offerRecoveredNotes();
    EXPECT_EQ(script.texts().size(), 1U);
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(c.read("5.dbs"), "John 555-0142\r\n");
}

// Cancel at the offer keeps the text until it is answered: opening the note asks again (naming
// it by the keyword it was typed under, not by the first in the alphabet), Cancel there opens
// the saved text, the edits made then never replace the kept text, and the next start offers it
// again.
TEST_F(NoteRecoveryTest, CancelAtTheOfferKeepsTheTextUntilItIsAnswered) {
    c.addRecord(5, "M\xfcller");
    openedBy = "phone";
    const pid_t pid = typeInChild("Mary", false);
    ASSERT_TRUE(waitFor([&] { return copies().size() == 1; }));
    ::kill(pid, SIGKILL);
    endedBy(pid);
    const std::string kept = "John 555-0142\r\nMary";
    const std::string offer =
        "Korvani ended without saving your changes to the note \"phone\". Open the note with "
        "those changes?";

    startAgain();
    script.choose(Choice::Cancel);
    main->offerRecoveredNotes();
    EXPECT_EQ(script.texts(), std::vector<std::string>{offer});
    script.clear();
    EXPECT_EQ(keptText(), kept);

    // Opened from the list, Cancel, typed into, closed without saving.
    script.choose(Choice::Cancel);
    script.answer(false);  // Save Changes ?
    std::string shown;
    std::vector<std::string> keptWhileOpen;
    {
        ModalDriver<NoteWindow> driver([&](NoteWindow* w) {
            auto* text = child<NoteEditor>(w, "Memo");
            shown = text->noteText();
            text->setFocus();
            text->moveCursor(QTextCursor::End);
            QTest::keyClicks(text, " and Ann");
            QTest::qWait(ShortDelayMs * 3);  // its own copy is written meanwhile
            for (const RecoveryCopy& copy : copies()) {
                keptWhileOpen.push_back(copy.text);
            }
            w->close();
        });
        auto* keyword = child<QLineEdit>(main.get(), "Keyword");
        QTest::keyClicks(keyword, "phon");
        QTest::keyClick(keyword, Qt::Key_Return);
    }
    EXPECT_EQ(script.texts(),
              (std::vector<std::string>{
                  "Changes to the note \"phone\" that Korvani could not save are still kept. Open "
                  "the note with those changes? No lets them go; Cancel opens the note as it was "
                  "saved and keeps them.",
                  "Save Changes ?"}));
    script.clear();
    EXPECT_EQ(shown, "John 555-0142\r\n");
    std::sort(keptWhileOpen.begin(), keptWhileOpen.end());
    EXPECT_EQ(keptWhileOpen, (std::vector<std::string>{"John 555-0142\r\n and Ann", kept}));
    EXPECT_EQ(keptText(), kept);

    // The next start offers it again; Yes puts it in the note.
    startAgain();
    script.choose(Choice::Yes);
    script.answer(true);  // Save Changes ?
    std::string reopenedBy;
    {
        ModalDriver<NoteWindow> driver([&](NoteWindow* w) {
            shown = child<NoteEditor>(w, "Memo")->noteText();
            reopenedBy = w->note().openedBy();
            w->close();
        });
        main->offerRecoveredNotes();
    }
    EXPECT_EQ(script.texts(), (std::vector<std::string>{offer, "Save Changes ?"}));
    EXPECT_EQ(shown, kept);
    EXPECT_EQ(reopenedBy, "phone");  // its copies go on naming it so
    EXPECT_EQ(c.read("5.dbs"), kept);
    EXPECT_TRUE(copies().empty());
}

TEST_F(NoteRecoveryTest, TheCopyFollowsTypingAndGoesWithSavingOrUndoingToTheSavedText) {
    openNote();
    QElapsedTimer clock;
    clock.start();
    type("Mary");
    QTest::qWait(ShortDelayMs / 3);
    if (clock.elapsed() < ShortDelayMs) {
        EXPECT_TRUE(copies().empty()) << "written before the delay";
    }
    ASSERT_TRUE(waitFor([&] { return keptText() == "John 555-0142\r\nMary"; }));

    // Undone key by key back to the saved text: gone at once.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    }
    ASSERT_EQ(memo->noteText(), "John 555-0142\r\n");
    EXPECT_TRUE(copies().empty());

    type("Ann");
    ASSERT_TRUE(waitFor([&] { return copies().size() == 1; }));
    QTest::keyClick(memo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(script.texts(), (std::vector<std::string>{"Data Saved"}));
    EXPECT_TRUE(copies().empty());
    view->close();
    EXPECT_FALSE(view->isVisible());
    QTest::qWait(ShortDelayMs * 2);
    EXPECT_TRUE(copies().empty()) << "a clean end leaves a copy behind";
}

TEST_F(NoteRecoveryTest, ACopyDueAfterNoOnClosingIsNeverWritten) {
    openNote();
    type("Mary");
    script.answer(false);
    view->close();
    EXPECT_EQ(script.texts(), (std::vector<std::string>{"Save Changes ?"}));
    QTest::qWait(ShortDelayMs * 2);
    EXPECT_TRUE(copies().empty());
}

TEST_F(NoteRecoveryTest, LosingTheFocusKeepsTheTextAtOnce) {
    NoteRecovery::setDelay(60000);
    openNote();
    type("Mary");
    QWidget other;
    showActive(&other);
    EXPECT_EQ(keptText(), "John 555-0142\r\nMary");
}

TEST_F(NoteRecoveryTest, OnAFullDiskTheEditorGoesOnWithoutABox) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a private mount namespace needs root";
    }
    const std::string folder = recovery_.path();
    EXPECT_EQ(test::inChild([&] {
                  if (!test::mountSmallTmpfs(folder)) {
                      return test::ChildCannotRun;
                  }
                  test::fillDisk(folder);
                  openNote();
                  type("Mary");
                  QTest::qWait(ShortDelayMs * 3);
                  type(" and Ann");
                  QTest::qWait(ShortDelayMs * 3);
                  if (memo->noteText() != "John 555-0142\r\nMary and Ann" || !view->isVisible()) {
                      return 1;
                  }
                  return script.shown().empty() ? 0 : 2;
              }),
              0);
}

TEST_F(NoteRecoveryTest, ASessionEndingWithoutQuestionsKeepsTheTextAndClosesNothing) {
    NoteRecovery::setDelay(60000);
    openNote();
    type("Mary");
    NoteRecovery::sessionEnding(false);
    EXPECT_EQ(keptText(), "John 555-0142\r\nMary");
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(c.read("5.dbs"), "John 555-0142\r\n");
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(NoteRecoveryTest, ASessionEndingThatMayAskAsksTheCloseQuestionAndFollowsTheAnswer) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "Yes" : "No");
        c.write("5.dbs", "John 555-0142\r\n");
        openNote();
        type("Mary");
        ASSERT_TRUE(waitFor([&] { return copies().size() == 1; }));
        script.answer(save);
        NoteRecovery::sessionEnding(true);
        EXPECT_EQ(script.texts(), (std::vector<std::string>{"Save Changes ?"}));
        script.clear();
        EXPECT_FALSE(view->isVisible());
        EXPECT_TRUE(copies().empty());
        EXPECT_EQ(c.read("5.dbs"), save ? "John 555-0142\r\nMary" : "John 555-0142\r\n");
    }
}

TEST_F(NoteRecoveryTest, ASessionEndingKeepsTheTextWhenTheSaveOnClosingFails) {
    NoteRecovery::setDelay(60000);
    openNote();
    type("Mary");
    test::FailingFs fs;
    fs.failRenameTo = c.path("5.dbs");  // a full disk
    state.fs = &fs;
    script.answer(true);
    NoteRecovery::sessionEnding(true);
    EXPECT_EQ(script.texts(), (std::vector<std::string>{"Save Changes ?",
                                                        "Cannot create file " + c.path("5.dbs")}));
    script.clear();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(keptText(), "John 555-0142\r\nMary");
}

// Tears the note the way a kill does: half of the first write reaches the file, and the
// process is gone.
class DiesHalfwayThroughAWrite : public FileOps {
public:
    ssize_t write(int fd, const void* buf, size_t count) override {
        FileOps::write(fd, buf, count / 2);
        ::raise(SIGKILL);
        return -1;
    }
};

TEST_F(NoteRecoveryTest, ASaveInPlaceKilledHalfwayIsCompletedByTheNextStart) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder closed to a plain user needs root";
    }
    // The folder takes no new file from the user, the note itself may be written: in place.
    const std::string old(3000, 'o');
    std::string typed;
    for (int i = 0; i < 400; ++i) {
        typed += "line " + std::to_string(i) + "\r\n";
    }
    c.write("5.dbs", old);
    ASSERT_EQ(::chown(c.path("5.dbs").c_str(), test::PlainUser, test::PlainUser), 0);
    ASSERT_EQ(::chmod(c.dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(recovery_.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(state.recoveryDir.c_str(), 0700), 0);
    ASSERT_EQ(::chown(state.recoveryDir.c_str(), test::PlainUser, test::PlainUser), 0);
    ASSERT_EQ(startUp(state, catalog), 0);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        if (!test::becomePlainUser()) {
            ::_exit(test::ChildCannotRun);
        }
        DiesHalfwayThroughAWrite dies;
        state.fs = &dies;
        QtUserDialogs dialogs;
        OpenNote note(state, catalog, dialogs, "5");
        note.open();
        note.textChanged();
        note.save(typed);
        ::_exit(0);
    }
    ASSERT_EQ(endedBy(pid), SIGKILL);
    const std::string torn = c.read("5.dbs");
    ASSERT_NE(torn, typed);
    ASSERT_NE(torn, old);
    // The same user starts again: its copies are its own.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state.recoveryDir)) {
        ASSERT_EQ(::chown(entry.path().c_str(), 0, 0), 0);
    }
    ASSERT_EQ(::chown(state.recoveryDir.c_str(), 0, 0), 0);

    startAgain();
    main->offerRecoveredNotes();
    EXPECT_EQ(script.texts(), (std::vector<std::string>{
                                  "The note \"phone\" was being saved when Korvani ended; the "
                                  "save has been completed."}));
    EXPECT_EQ(c.read("5.dbs"), typed);
    EXPECT_TRUE(copies().empty());
}

// A save cut short by the end of the last run is finished before the conflict copies are
// looked at: a sync service's copy of the very text being saved is then known as the same.
TEST_F(NoteRecoveryTest, AnInterruptedSaveIsFinishedBeforeConflictCopiesAreHeldAgainstIt) {
    const std::string typed = "John 555-0142, moved to the office\r\n";
    const std::string was = c.read("5.dbs");
    const FileStamp before = FileStamp::ofPath(FileOps::system(), c.path("5.dbs"));
    // Torn: the first part of the new text over the old, in room taken for the new.
    std::string torn = typed.substr(0, 20) + was.substr(20 < was.size() ? 20 : was.size());
    torn.resize(typed.size(), '\0');
    c.write("5.dbs", torn);
    c.write("5.sync-conflict-20261225-101500-BBBBBBB.dbs", typed);
    const auto collection = Recovery::identify(c.dir());
    RecoveryCopy copy{collection.path, "5", before, typed, true, {}};
    copy.base = was;
    Recovery::write(state.recoveryDir, collection, copy);

    startAgain();
    ASSERT_TRUE(waitFor([&] { return script.texts().size() == 2; }));
    EXPECT_EQ(script.texts(),
              (std::vector<std::string>{
                  "The note \"phone\" was being saved when Korvani ended; the save has been "
                  "completed.",
                  "Korvani found copies left by a file-sync service and filed them."}));
    EXPECT_EQ(c.read("5.dbs"), typed);
    EXPECT_FALSE(std::filesystem::exists(c.path("5.sync-conflict-20261225-101500-BBBBBBB.dbs")));
    EXPECT_EQ(c.records(), (std::vector<std::pair<std::int32_t, std::string>>{
                               {5, "phone"}, {6, "photo"}}));  // no twin, no new note
    EXPECT_TRUE(copies().empty());

    main->offerRecoveredNotes();  // the finished save is neither told nor offered again
    EXPECT_EQ(script.texts().size(), 2U);
}

// An interrupted save that cannot be finished (its note is now a folder) is told once, is not
// offered as unsaved changes, and stays for the next start.
TEST_F(NoteRecoveryTest, AnInterruptedSaveThatCannotBeFinishedIsToldOnceAndKept) {
    ASSERT_TRUE(std::filesystem::create_directory(c.path("6.dbs.d")));
    std::filesystem::remove(c.path("6.dbs"));
    std::filesystem::rename(c.path("6.dbs.d"), c.path("6.dbs"));
    const auto collection = Recovery::identify(c.dir());
    // Found as the copy was kept, so the save is tried.
    Recovery::write(state.recoveryDir, collection,
                    {collection.path,
                     "6",
                     FileStamp::ofPath(FileOps::system(), c.path("6.dbs")),
                     "kept in full\r\n",
                     true,
                     {}});

    startAgain();
    ASSERT_TRUE(waitFor([&] { return script.texts().size() == 1; }));
    main->offerRecoveredNotes();
    ASSERT_EQ(script.shown().size(), 1U);
    EXPECT_EQ(script.shown()[0].kind, MessageKind::Error);
    EXPECT_EQ(script.shown()[0].text, "Cannot create file " + c.path("6.dbs"));
    ASSERT_EQ(copies().size(), 1U);
    EXPECT_TRUE(copies()[0].savingInPlace);
}

// A save in place cut short, and another program's text written into the note since: that text
// stays, the kept text is offered, and its save asks as any save over a changed note does.
TEST_F(NoteRecoveryTest, ASaveInPlaceOvertakenByAnotherProgramIsOfferedAndItsSaveAsks) {
    const std::string typed = "John 555-0142, moved to the office\r\n";
    const auto collection = Recovery::identify(c.dir());
    RecoveryCopy copy{collection.path, "5",  FileStamp::ofPath(FileOps::system(), c.path("5.dbs")),
                      typed,           true, {}};
    copy.base = c.read("5.dbs");
    Recovery::write(state.recoveryDir, collection, copy);
    c.write("5.dbs", "Jane 555-0199\r\n");  // in place, by another program

    startAgain();
    script.choose(Choice::Yes);
    script.answer(true);  // replace the other program's text
    std::string onDiskWhenShown;
    bool shown = false;
    ModalDriver<NoteWindow> driver([&](NoteWindow* w) {
        onDiskWhenShown = c.read("5.dbs");
        shown = child<NoteEditor>(w, "Memo")->noteText() == typed.c_str() && w->note().modified();
        QTest::mouseClick(child<QPushButton>(w, "Save"), Qt::LeftButton);
        w->close();
    });
    main->offerRecoveredNotes();
    EXPECT_EQ(onDiskWhenShown, "Jane 555-0199\r\n");
    EXPECT_TRUE(shown);
    EXPECT_EQ(script.texts(),
              (std::vector<std::string>{
                  "The note \"phone\" was being saved when Korvani ended, and another program has "
                  "changed it since, so the save was not finished. Open the note with the text "
                  "that was being saved?",
                  "The note file " + c.path("5.dbs") +
                      " was changed by another program since it was opened or last saved. "
                      "Replace it with the text shown here?",
                  "Data Saved"}));
    EXPECT_EQ(c.read("5.dbs"), typed);
    EXPECT_TRUE(copies().empty());
}

// Text kept for a note that has been replaced since (another collection in this folder's
// place, or a new file of other text) never goes into that note: it is offered as a new one.
TEST_F(NoteRecoveryTest, TextWhoseNoteWasReplacedIsOfferedAsANewNote) {
    const auto collection = Recovery::identify(c.dir());
    RecoveryCopy copy{collection.path,
                      "5",
                      FileStamp::ofPath(FileOps::system(), c.path("5.dbs")),
                      "typed into the old note 5",
                      false,
                      {}};
    copy.base = c.read("5.dbs");
    copy.born = Recovery::bornOf(c.path("5.dbs"), copy.stamp);
    Recovery::write(state.recoveryDir, collection, copy);
    c.write("5.new", "another note 5\r\n");
    std::filesystem::rename(c.path("5.new"), c.path("5.dbs"));

    startAgain();
    script.choose(Choice::Yes);
    QTimer never;  // a note window opened on the text fails, and is closed
    QObject::connect(&never, &QTimer::timeout, [] {
        if (auto* w = qobject_cast<NoteWindow*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "the text was opened in the replaced note";
            w->close();
        }
    });
    never.start(10);
    main->offerRecoveredNotes();
    ASSERT_EQ(script.texts().size(), 2U);
    EXPECT_EQ(script.texts()[0], "Korvani ended without saving text typed into note 5 of " +
                                     c.dir() +
                                     ", and that note is no longer the one it was typed into. "
                                     "Keep the text as a new note?");
    EXPECT_TRUE(
        script.texts()[1].starts_with("The text was kept as a new note under \"Recovered "
                                      "text 20"))
        << script.texts()[1];
    EXPECT_EQ(c.read("5.dbs"), "another note 5\r\n");
    EXPECT_EQ(c.read("1.dbs"), "typed into the old note 5");
    EXPECT_TRUE(copies().empty());
}

// A recovery folder another user owns, with a copy that user planted for note 5: nothing of it
// is read, and that is said once, on standard error and in a box.
TEST_F(NoteRecoveryTest, AnotherUsersRecoveryFolderIsSaidOnceAndNothingOfItIsRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a second user needs root";
    }
    ASSERT_EQ(::chmod(recovery_.path().c_str(), 0777), 0);
    const auto collection = Recovery::identify(c.dir());
    EXPECT_EQ(test::inChild([&] {
                  if (!test::becomePlainUser()) {
                      return test::ChildCannotRun;
                  }
                  RecoveryCopy planted{collection.path, "5", {}, "planted", true, {}};
                  Recovery::write(state.recoveryDir, collection, planted);
                  return 0;
              }),
              0);
    ::testing::internal::CaptureStderr();
    startAgain();
    ASSERT_TRUE(waitFor([&] { return script.texts().size() == 1; }));
    main->offerRecoveredNotes();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string said = "Unsaved changes kept in " + state.recoveryDir +
                             " are not read: that folder is not yours alone (another user owns it "
                             "or may write in it).";
    EXPECT_EQ(script.texts(), std::vector<std::string>{said});
    EXPECT_EQ(script.shown()[0].kind, MessageKind::Warning);
    EXPECT_NE(err.find("korvani: " + said + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(said), err.rfind(said));
    EXPECT_EQ(c.read("5.dbs"), "John 555-0142\r\n");
}

}  // namespace
}  // namespace korvani
