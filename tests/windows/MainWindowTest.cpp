/*
 * These tests drive the main window as a user would, by keys, mouse clicks and answers to
 * questions, and then check the list, the keyword box, the messages and the files on disk. The
 * fixture writes a small collection first, and open() builds the window on it later, so a test can
 * change the files or the code page in between. Answers are queued in script, and a ModalDriver is
 * set up, before the key that needs them, because that key press does not return until the modal
 * window has closed. Parameterised tests cover the key table, keywords that are too long and
 * deletions made in the note window. The last tests cover the removal of old temporary files after
 * start-up.
 */
#include "windows/MainWindow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "collection/KeywordOperations.h"
#include "platform/CaptionButton.h"
#include "platform/ListBox.h"
#include "platform/ModalDriver.h"
#include "platform/NoteEditor.h"
#include "support/ChildProcess.h"
#include "support/CodePageScope.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/NoteWindow.h"
#include "windows/RenameDialog.h"
#include "windows/SearchWindow.h"

namespace korvani {
namespace {

using test::child;
using test::ModalDriver;
using test::rowsOf;
using test::showActive;

// phone and photo, with their notes; the main window opened on them.
class MainWindowTest : public test::WindowTest {
protected:
    // Only files are written here. The numbers 5 and 6 leave 1 free, which is the number the tests
    // later expect for a newly created note.
    void SetUp() override {
        c.addRecord(5, "phone");
        c.addRecord(6, "photo");
        c.write("5.dbs", "555-0142\r\n");
        c.write("6.dbs", "summer");
    }
    // Call this once the collection and the state are as the test wants them. Until then main,
    // keyword and list are null.
    void open() {
        main = std::make_unique<MainWindow>(state);
        showActive(main.get());
        keyword = child<QLineEdit>(main.get(), "Keyword");
        list = child<ListBox>(main.get(), "KeyList");
    }
    // Looks the selected row up in the catalog, so it relies on the list and the catalog having
    // the same order. A row of -1 means no selection and gives "(none)".
    std::string selected() const {
        const int row = list->selectedRow();
        return row < 0 ? std::string("(none)") : std::string(main->catalog().keyword(row));
    }

    std::unique_ptr<MainWindow> main;
    // Both pointers belong to the window and dangle once main is reset.
    QLineEdit* keyword = nullptr;
    ListBox* list = nullptr;
};

// Type ph, Enter opens phone; add smith there; Quit asks, Yes saves; smith is in the list.
TEST_F(MainWindowTest, TheTypicalRoad) {
    open();
    EXPECT_EQ(main->windowTitle(), "Korvani 1.1");
    EXPECT_EQ(selected(), "phone");  // row 0 after start-up
    keyword->setFocus();
    // Typing selects the first match, and taking back the last letter must leave phone selected.
    // It also leaves "ph" in the box, which is checked again at the end.
    QTest::keyClicks(keyword, "pho");
    QTest::keyClick(keyword, Qt::Key_Backspace);
    EXPECT_EQ(selected(), "phone");

    // Queued now because the question comes up inside the note window, while the key press below
    // is still waiting.
    script.answer(true);
    bool mainHidden = false;
    {
        ModalDriver<NoteWindow> driver([&](NoteWindow* view) {
            // Visibility is recorded inside the callback, since by the time the key press returns
            // the main window is back on screen.
            mainHidden = !main->isVisible();
            EXPECT_EQ(view->note().number(), "5");
            EXPECT_EQ(view->note().openedBy(), "phone");
            auto* memo = child<NoteEditor>(view, "Memo");
            EXPECT_EQ(memo->noteText(), "555-0142\r\n");
            auto* box = child<QLineEdit>(view, "Keyword");
            box->setFocus();
            QTest::keyClicks(box, "smith");
            QTest::keyClick(box, Qt::Key_Return);
            memo->setFocus();
            // The note ends in a line break, so text typed at its end starts a new line. That
            // gives the "555-0142\r\nJohn Smith" expected in the file.
            memo->moveCursor(QTextCursor::End);
            QTest::keyClicks(memo, "John Smith");
            QTest::keyClick(view, Qt::Key_Q, Qt::AltModifier);
        });
        QTest::keyClick(keyword, Qt::Key_Return);
    }
    EXPECT_TRUE(mainHidden);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Save Changes ?"});
    EXPECT_EQ(c.read("5.dbs"), "555-0142\r\nJohn Smith");
    // Row 2 follows phone and photo. In the index the new record comes last and carries 5, the
    // number of the note that was open when smith was added.
    EXPECT_EQ(list->model()->index(2, 0).data().toString(), "smith");
    EXPECT_EQ(c.records().back(), (std::pair<std::int32_t, std::string>{5, "smith"}));
    EXPECT_EQ(selected(), "phone");  // as it was before the note opened
    EXPECT_EQ(keyword->text(), "ph");
}

// The list's model lives as long as the window, and no longer.
TEST_F(MainWindowTest, TheKeywordListGoesWithTheWindow) {
    open();
    // A QPointer turns null when its object is destroyed, so it can be tested safely after the
    // window has gone. It must be taken before the reset, as list dangles from then on.
    const QPointer<QAbstractItemModel> model = list->model();
    ASSERT_EQ(model->rowCount(), 2);
    main.reset();
    EXPECT_TRUE(model.isNull());
}

// The window's one key handler, from the keyword box, the list and a button.
struct KeyCase {
    const char* name;
    // The object name of the child that has the focus and receives the key.
    const char* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Selects both the preparation before the key and the checks after it, so a new outcome needs
    // a branch in each place.
    enum { Opens, Creates, AsksDelete, Renames, Searches, Pastes, Copies } outcome;
};
// Makes GoogleTest print the case's name in a failure instead of the bytes of the struct.
void PrintTo(const KeyCase& k, std::ostream* os) {
    *os << k.name;
}

class MainWindowKeys : public MainWindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MainWindowKeys, RunTheirActionInOrder) {
    const KeyCase& k = GetParam();
    open();
    // This text tells opening from creating: opening takes the selected phone and its note 5,
    // while creating makes the keyword "pho" with the new note 1.
    QTest::keyClicks(keyword, "pho");  // selects phone; "pho" is a keyword yet to be made
    QWidget* focus = child<QWidget>(main.get(), k.focus);
    focus->setFocus();
    std::string openedNote;
    std::unique_ptr<ModalDriver<NoteWindow>> driver;
    std::unique_ptr<ModalDriver<RenameDialog>> renameDriver;
    std::unique_ptr<ModalDriver<SearchWindow>> searchDriver;
    bool searched = false;
    bool renameShown = false;
    if (k.outcome == KeyCase::Pastes || k.outcome == KeyCase::Copies) {
        // The clipboard starts with a known text. For copying it starts empty, so "pho" can only
        // have come from the key press.
        QApplication::clipboard()->setText(k.outcome == KeyCase::Pastes ? "fax" : "");
        if (k.outcome == KeyCase::Copies) {
            // Copying takes the selected text, so without this there would be nothing to copy.
            keyword->selectAll();
        }
        // Should a rename dialog come up after all, this closes it.
        QTimer::singleShot(0, main.get(), [&] {
            // Runs from the event loop, which a modal dialog keeps going while the key press waits
            // for it. Closing the dialog lets the test go on and fail on renameShown instead of
            // hanging.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                renameShown = true;
                modal->close();
            }
        });
    } else if (k.outcome == KeyCase::AsksDelete) {
        // No is the answer, so the catalog must still hold both keywords afterwards.
        script.answer(false);
    } else if (k.outcome == KeyCase::Renames) {
        renameDriver = std::make_unique<ModalDriver<RenameDialog>>([](RenameDialog* dlg) {
            auto* edit = child<QLineEdit>(dlg, "Edit1");
            // The typed text must replace the old keyword: the check below expects "fax", not
            // "phonefax".
            QTest::keyClicks(edit, "fax");
            QTest::keyClick(edit, Qt::Key_Return);
        });
    } else if (k.outcome == KeyCase::Searches) {
        searchDriver = std::make_unique<ModalDriver<SearchWindow>>([&](SearchWindow* form) {
            searched = true;
            form->close();
        });
    } else {
        // Serves both opening and creating, as either one brings up a note window. The number of
        // its note tells them apart.
        driver = std::make_unique<ModalDriver<NoteWindow>>([&](NoteWindow* view) {
            openedNote = view->note().number();
            view->close();
        });
    }
    // The key goes to the focused child and not to the window, to prove that the window acts on it
    // wherever the focus is.
    QTest::keyClick(focus, k.key, k.modifiers);
    // At most one of the three was made for this case. Resetting an empty pointer does nothing.
    driver.reset();
    renameDriver.reset();
    searchDriver.reset();

    switch (k.outcome) {
        case KeyCase::Opens:
            EXPECT_EQ(openedNote, "5");
            EXPECT_EQ(keyword->text(), "pho");
            EXPECT_TRUE(script.shown().empty());
            break;
        case KeyCase::Creates:
            EXPECT_EQ(openedNote, "1");
            EXPECT_EQ(selected(), "pho");
            EXPECT_EQ(keyword->text(), "");  // emptied once the note window closed
            EXPECT_EQ(c.read("1.dbs"), "");
            break;
        case KeyCase::AsksDelete:
            EXPECT_EQ(script.texts(),
                      std::vector<std::string>{"Are you sure you want to delete \"phone\" ?"});
            EXPECT_EQ(keyword->text(), "pho");  // no character deleted
            EXPECT_EQ(main->catalog().count(), 2);
            break;
        case KeyCase::Renames:
            EXPECT_EQ(selected(), "fax");  // phone, renamed in place and selected again
            // The record keeps its place and its note number 5, and only the keyword changes.
            EXPECT_EQ(c.records()[0], (std::pair<std::int32_t, std::string>{5, "fax"}));
            EXPECT_EQ(keyword->text(), "pho");  // nothing pasted or typed
            break;
        case KeyCase::Searches:
            EXPECT_TRUE(searched);
            EXPECT_EQ(keyword->text(), "pho");
            EXPECT_TRUE(script.shown().empty());
            break;
        case KeyCase::Pastes:
        case KeyCase::Copies:
            // With Shift or Ctrl, Insert is the box's own paste or copy key and must not start a
            // rename, so the record is unchanged too.
            EXPECT_FALSE(renameShown);
            EXPECT_EQ(keyword->text(), k.outcome == KeyCase::Pastes ? "phofax" : "pho");
            EXPECT_EQ(QApplication::clipboard()->text(),
                      k.outcome == KeyCase::Pastes ? "fax" : "pho");
            EXPECT_EQ(c.records()[0], (std::pair<std::int32_t, std::string>{5, "phone"}));
            break;
    }
}

// The modifiers matter as much as the keys. Enter creates with Alt, with or without the keypad
// flag, but opens when plain, with Ctrl or with Shift and Alt together. Delete asks whatever the
// modifier, whereas Insert renames only when pressed alone. The list, the box and the buttons take
// turns with the focus.
INSTANTIATE_TEST_SUITE_P(
    Table, MainWindowKeys,
    ::testing::Values(
        KeyCase{"EnterInKeywordBox", "Keyword", Qt::Key_Return, {}, KeyCase::Opens},
        KeyCase{"EnterInList", "KeyList", Qt::Key_Return, {}, KeyCase::Opens},
        KeyCase{"KeypadEnterOnAButton", "Quit", Qt::Key_Enter, Qt::KeypadModifier, KeyCase::Opens},
        KeyCase{"CtrlEnter", "KeyList", Qt::Key_Return, Qt::ControlModifier, KeyCase::Opens},
        KeyCase{"ShiftAltEnter", "Keyword", Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier,
                KeyCase::Opens},
        KeyCase{"AltEnterInKeywordBox", "Keyword", Qt::Key_Return, Qt::AltModifier,
                KeyCase::Creates},
        KeyCase{"AltKeypadEnterInList", "KeyList", Qt::Key_Enter,
                Qt::AltModifier | Qt::KeypadModifier, KeyCase::Creates},
        KeyCase{"CtrlNInKeywordBox", "Keyword", Qt::Key_N, Qt::ControlModifier, KeyCase::Creates},
        KeyCase{"CtrlNInList", "KeyList", Qt::Key_N, Qt::ControlModifier, KeyCase::Creates},
        KeyCase{"CtrlFInKeywordBox", "Keyword", Qt::Key_F, Qt::ControlModifier, KeyCase::Searches},
        KeyCase{"CtrlFOnAButton", "DelKey", Qt::Key_F, Qt::ControlModifier, KeyCase::Searches},
        KeyCase{"DeleteInKeywordBox", "Keyword", Qt::Key_Delete, {}, KeyCase::AsksDelete},
        KeyCase{"ShiftDeleteInList", "KeyList", Qt::Key_Delete, Qt::ShiftModifier,
                KeyCase::AsksDelete},
        KeyCase{"CtrlDeleteOnAButton", "DelKey", Qt::Key_Delete, Qt::ControlModifier,
                KeyCase::AsksDelete},
        KeyCase{"InsertInKeywordBox", "Keyword", Qt::Key_Insert, {}, KeyCase::Renames},
        KeyCase{"ShiftInsertInKeywordBox", "Keyword", Qt::Key_Insert, Qt::ShiftModifier,
                KeyCase::Pastes},
        KeyCase{"CtrlInsertInKeywordBox", "Keyword", Qt::Key_Insert, Qt::ControlModifier,
                KeyCase::Copies},
        KeyCase{"InsertOnAButton", "GlobSrch", Qt::Key_Insert, {}, KeyCase::Renames}),
    [](const auto& p) { return std::string(p.param.name); });

// A keyword typed longer than the index keeps is cut at a character's end before its note
// opens, the user is told so, and the list shows it as the index has it.
struct CutCase {
    const char* name;
    // The code page in force for the test. It decides how many bytes each typed character takes in
    // the index.
    int codePage;
    QString typed;
    // What is left after the cut, as it must stand in the index, in the list and in the message.
    std::string kept;
    std::string message;
};
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class MainWindowCut : public MainWindowTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(MainWindowCut, CreateNewCutsALongKeywordAndSaysSo) {
    const CutCase& k = GetParam();
    // The code page and the state's setting are both in place before open(), so the window starts
    // under them. The scope lasts until the test ends.
    const test::CodePageScope scope(k.codePage);
    state.codePageAsked = k.codePage;
    open();
    keyword->setFocus();
    // As an input method commits what was typed: the test's key events carry only ASCII.
    QInputMethodEvent commit;
    commit.setCommitString(k.typed);
    QApplication::sendEvent(keyword, &commit);
    // Checks that the box itself took the whole text, so that the cut seen later comes from
    // creating the keyword.
    ASSERT_EQ(keyword->text(), k.typed);
    std::vector<std::string> toldBeforeTheNote;
    {
        ModalDriver<NoteWindow> driver([&](NoteWindow* view) {
            // Copies the messages as the note window comes up, which proves that the user was told
            // before it and not after.
            toldBeforeTheNote = script.texts();
            view->close();
        });
        QTest::keyClick(keyword, Qt::Key_Return, Qt::AltModifier);
    }

    EXPECT_EQ(toldBeforeTheNote, std::vector<std::string>{k.message});
    // Compared again after the note has closed, so the message was given once only.
    EXPECT_EQ(script.texts(), std::vector<std::string>{k.message});
    EXPECT_EQ(selected(), k.kept);
    EXPECT_TRUE(rowsOf(list).contains(QString::fromStdString(k.kept)));
    // The new record is the last one and has number 1, the first number that 5 and 6 leave free.
    EXPECT_EQ(c.records().back(), (std::pair<std::int32_t, std::string>{1, k.kept}));
}

// The first keyword is cut at exactly 32 bytes, one per character, in the middle of "January". In
// the second, ten characters take 30 bytes and an eleventh would need 33, so the cut falls back to
// the end of the tenth.
INSTANTIATE_TEST_SUITE_P(
    Table, MainWindowCut,
    ::testing::Values(
        CutCase{"Windows1252", 1252, QStringLiteral("Project Apollo meeting notes January 2027"),
                "Project Apollo meeting notes Jan",
                "The keyword is longer than the index keeps (32 bytes), so it was kept as "
                "\"Project Apollo meeting notes Jan\"."},
        // Three bytes to a character: 30 of the 32 are used.
        CutCase{"JapaneseUtf8", 65001, QStringLiteral("日本語のキーワードはとても長いです"),
                "日本語のキーワードは",
                "The keyword is longer than the index keeps (32 bytes), so it was kept as "
                "\"日本語のキーワードは\"."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MainWindowTest, DownArrowInTheKeywordBoxGoesToTheList) {
    open();
    keyword->setFocus();
    // The key only moves the focus. The selection stays on row 0 and does not step down to photo.
    QTest::keyClick(keyword, Qt::Key_Down);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(selected(), "phone");
}

TEST_F(MainWindowTest, AcceleratorsAndMouseReachTheButtons) {
    open();
    keyword->setText("zebra");
    ModalDriver<NoteWindow> driver([](NoteWindow* view) { view->close(); });
    QTest::keyClick(main.get(), Qt::Key_C, Qt::AltModifier);
    // Waits with a time limit, as the button's action need not have finished when keyClick
    // returns. The box is emptied only after the note window has closed, so that is awaited too.
    QTRY_VERIFY(driver.ran());
    QTRY_COMPARE(keyword->text(), QString());
    EXPECT_EQ(selected(), "zebra");

    // Yes deletes the keyword zebra and No keeps its note. The count therefore goes from three
    // back to two, and a last message says that no keyword points to the note.
    script.answer(true);
    script.answer(false);
    QTest::mouseClick(child<QPushButton>(main.get(), "DelKey"), Qt::LeftButton);
    EXPECT_EQ(main->catalog().count(), 2);
    EXPECT_EQ(selected(), "(none)");  // nothing is selected after a deletion
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // note's number open.
    EXPECT_EQ(script.texts().back().rfind("No keyword points to the note ", 0), 0u);
}

// A keyword deleted in the note window leaves nothing selected here, whichever of the note's
// keywords it was; the keyword box stays as it was.
class MainWindowAfterNoteDeletion : public MainWindowTest,
                                    public ::testing::WithParamInterface<const char*> {};

TEST_P(MainWindowAfterNoteDeletion, ShowsNothingSelected) {
    // Gives note 5 a second keyword before the window loads the index, so the note still has one
    // keyword after either deletion.
    c.addRecord(5, "smith");
    open();
    keyword->setFocus();
    QTest::keyClicks(keyword, "ph");
    ASSERT_EQ(selected(), "phone");
    // A single Yes is enough, as the note keeps another keyword.
    script.answer(true);
    {
        ModalDriver<NoteWindow> driver([](NoteWindow* view) {
            auto* lines = child<ListBox>(view, "KeyWordList");
            // The row is found by its text, so the test does not depend on the order of the note's
            // keywords.
            test::clickRow(lines, static_cast<int>(test::rowsOf(lines).indexOf(GetParam())));
            QTest::keyClick(lines, Qt::Key_Delete);
            view->close();
        });
        QTest::keyClick(keyword, Qt::Key_Return);
    }
    EXPECT_FALSE(main->catalog().containsExact(GetParam()));
    // Three keywords less the deleted one.
    EXPECT_EQ(main->catalog().count(), 2);
    EXPECT_EQ(selected(), "(none)");
    EXPECT_EQ(keyword->text(), "ph");
}

// phone is the keyword the note was opened by, and smith is another one of the same note.
INSTANTIATE_TEST_SUITE_P(Keywords, MainWindowAfterNoteDeletion, ::testing::Values("phone", "smith"),
                         [](const auto& p) { return std::string(p.param); });

// Typing in the box, Delete there asks to delete the selected keyword: Enter answers that
// question Yes, but the next one, which would delete the note too, No.
TEST_F(MainWindowTest, DeletingTheNoteTooIsNotTheDefault) {
    open();
    keyword->setFocus();
    // No keyword starts with "phz", so the last letter leaves the selection where "ph" had put it,
    // on phone.
    QTest::keyClicks(keyword, "phz");
    ASSERT_EQ(selected(), "phone");
    script.answer(true);
    script.answer(false);
    QTest::keyClick(keyword, Qt::Key_Delete);
    // Two questions and a closing message that takes no answer. The count is asserted because the
    // lines below index into the list.
    ASSERT_EQ(script.shown().size(), 3u);
    EXPECT_EQ(script.texts()[2],
              "No keyword points to the note 5.dbs now. Global Search still finds it by a word of "
              "its text, listed as \"(no keyword) 5.dbs\"; open it from there and add a keyword "
              "to file it again.");
    EXPECT_EQ(script.texts()[0], "Are you sure you want to delete \"phone\" ?");
    EXPECT_EQ(script.shown()[0].style.byDefault, DefaultAnswer::Yes);
    EXPECT_EQ(script.texts()[1].rfind("Do you want to delete the associated note and other "
                                      "associated keywords too?",
                                      0),
              0u);
    EXPECT_EQ(script.shown()[1].style.byDefault, DefaultAnswer::No);
    // Answering No to the second question left the note's text on disk.
    EXPECT_EQ(c.read("5.dbs"), "555-0142\r\n");
    EXPECT_EQ(keyword->text(), "phz");
}

TEST_F(MainWindowTest, NothingSelectedIsAListIndexError) {
    open();
    // Row -1 clears the selection, which is on row 0 after start-up.
    list->selectRow(-1);
    keyword->setFocus();
    QTest::keyClick(keyword, Qt::Key_Return);
    QTest::keyClick(keyword, Qt::Key_Delete);
    // One message for Enter and one for Delete, and neither key opens, deletes or closes anything.
    EXPECT_EQ(script.texts(),
              (std::vector<std::string>{"List index out of bounds", "List index out of bounds"}));
    EXPECT_TRUE(main->isVisible());
}

TEST_F(MainWindowTest, QuitShowsItsKeyUnderAnyMouseButtonButOnlyTheLeftQuits) {
    open();
    auto* quit = child<QPushButton>(main.get(), "Quit");
    // The press and the release are sent separately because the changed caption can only be seen
    // while the button is held down.
    QTest::mousePress(quit, Qt::RightButton);
    EXPECT_EQ(quit->text(), "ALT-Q");
    QTest::mouseRelease(quit, Qt::RightButton);
    EXPECT_EQ(quit->text(), "&Quit");
    EXPECT_TRUE(main->isVisible());

    QTest::mousePress(quit, Qt::LeftButton);
    // The point lies outside the button, so this release does not count as a click. The caption
    // must come back all the same.
    QTest::mouseRelease(quit, Qt::LeftButton, {}, QPoint(-10, -10));  // released elsewhere
    EXPECT_EQ(quit->text(), "&Quit");
    EXPECT_TRUE(main->isVisible());

    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_FALSE(main->isVisible());
}

TEST_F(MainWindowTest, AFailedStartUpStillOpensWithWhatWasLoaded) {
    // The extra eight bytes are too few for a record, as the keyword alone may take 32. Reading
    // fails there, after the two whole records have been loaded.
    c.write("dbase.dat", c.read("dbase.dat") + "fragment");
    open();
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Read beyond end of file"});
    EXPECT_EQ(main->catalog().count(), 2);
    EXPECT_TRUE(main->isVisible());
}

// Sets both the access and the modification time back by the given hours. Pass AT_SYMLINK_NOFOLLOW
// to age a link itself, as otherwise its target is aged.
void ageFile(const std::string& path, int hours, int flags = 0) {
    const std::time_t then = std::time(nullptr) - hours * 3600;
    const timespec times[2] = {{then, 0}, {then, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, flags);
}

// Looks at the name itself without following a link, so a link counts as existing whatever has
// become of its target.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// What saves killed half-way left goes once the window is up and the event loop runs: only
// temporaries of notes and of the settings file, of this user, a day old, regular files.
TEST_F(MainWindowTest, SweepsTheLeftoversOfSavesOnceTheWindowIsUp) {
    // The names cover the note number 0, an ordinary one, a negative one and the settings file.
    const std::vector<std::string> stale = {".0.dbs.123456.tmp", ".12.dbs.5.tmp", ".-3.dbs.44.tmp",
                                            ".korvani.ini.880.tmp"};
    const std::vector<std::string> kept = {
        ".dbase.dat.1.tmp", ".notes.txt.123.tmp", ".x.dbs.12.tmp",  // not a save of ours
        ".9.dbs.5.tmp",                                             // not yet a day old
    };
    for (const auto& name : stale) {
        c.write(name, "half a save");
        ageFile(c.path(name), 25);
    }
    for (const auto& name : kept) {
        c.write(name, "keep");
        // 23 and 25 hours lie on either side of the one-day limit. The names in the first row are
        // old enough, so only their pattern can save them.
        ageFile(c.path(name), name == ".9.dbs.5.tmp" ? 23 : 25);
    }
    // Not aged, so it stands for a save still in progress.
    c.write(".3.dbs.77.tmp", "a save now running");
    // Of those names but no regular file: a folder, a FIFO, a link to an old note of ours.
    ASSERT_EQ(::mkdir(c.path(".4.dbs.1.tmp").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(c.path(".8.dbs.3.tmp").c_str(), 0644), 0);
    // The target is an old regular file. A check that followed the link would therefore take it
    // for a leftover.
    ASSERT_EQ(::symlink("6.dbs", c.path(".6.dbs.2.tmp").c_str()), 0);
    ageFile(c.path("6.dbs"), 25);
    // Ages the entries themselves, so that their type is the only thing left to protect them.
    for (const char* name : {".4.dbs.1.tmp", ".8.dbs.3.tmp", ".6.dbs.2.tmp"}) {
        ageFile(c.path(name), 25, AT_SYMLINK_NOFOLLOW);
    }
    // Another user's, made by them in the shared folder: theirs to remove, however old.
    ASSERT_EQ(::chmod(c.dir().c_str(), 01777), 0);
    // Mode 01777 lets any user create files in the folder, while its sticky bit limits who may
    // remove them.
    const std::string theirs = c.path(".5.dbs.123456.tmp");
    ASSERT_EQ(test::inChild([&] {
                  if (!test::becomePlainUser()) {
                      return test::ChildCannotRun;
                  }
                  // Written in the child process after it has given up its rights, so the file
                  // belongs to the user the child has become.
                  c.write(".5.dbs.123456.tmp", "another user's");
                  ageFile(theirs, 25);
                  return exists(theirs) ? test::ChildPassed : 1;
              }),
              test::ChildPassed);
    // Only a test run as root can have the child turn into a different user. Otherwise the file
    // belongs to the user running the test and is an ordinary leftover, so it is expected to go.
    const bool foreign = ::geteuid() == 0;

    // open() is not used here because it would show the window at once, and the test has to look
    // at the folder between making and showing it.
    main = std::make_unique<MainWindow>(state);
    QTest::qWait(100);  // however long the window takes to be shown
    for (const auto& name : stale) {
        EXPECT_TRUE(exists(c.path(name))) << name << " went before the window was up";
    }
    showActive(main.get());
    EXPECT_TRUE(test::waitFor([&] {
        return std::none_of(stale.begin(), stale.end(),
                            [&](const std::string& name) { return exists(c.path(name)); });
    }));
    // The stale files may go before the others have been looked at, so a little more time is given
    // before checking that those stayed.
    QTest::qWait(50);  // any step still to come
    for (const auto& name : kept) {
        EXPECT_TRUE(exists(c.path(name))) << name;
    }
    for (const char* name : {".3.dbs.77.tmp", ".4.dbs.1.tmp", ".8.dbs.3.tmp", ".6.dbs.2.tmp"}) {
        EXPECT_TRUE(exists(c.path(name))) << name;
    }
    EXPECT_EQ(exists(theirs), foreign);
    // The sweep works without telling the user anything.
    EXPECT_TRUE(script.shown().empty());

    // Once per start: coming back to the window sweeps nothing more.
    c.write(".13.dbs.9.tmp", "left by a save killed just now, aged here");
    // Its name and age would both make it a leftover, so it can only survive because no second
    // sweep takes place.
    ageFile(c.path(".13.dbs.9.tmp"), 25);
    QWidget elsewhere;
    showActive(&elsewhere);
    showActive(main.get());
    // A fixed wait, since there is no event to wait for when nothing is expected to happen.
    QTest::qWait(50);
    EXPECT_TRUE(exists(c.path(".13.dbs.9.tmp")));
}

// A start-up that failed leaves the folder as it is.
TEST_F(MainWindowTest, AFailedStartUpSweepsNothing) {
    c.write("dbase.dat", c.read("dbase.dat") + "fragment");
    c.write(".5.dbs.1.tmp", "half a save");
    // The file has a leftover's name and age, so only the failed start-up can be what keeps it.
    ageFile(c.path(".5.dbs.1.tmp"), 25);
    open();
    QTest::qWait(50);
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Read beyond end of file"});
    EXPECT_TRUE(exists(c.path(".5.dbs.1.tmp")));
}

}  // namespace
}  // namespace korvani
