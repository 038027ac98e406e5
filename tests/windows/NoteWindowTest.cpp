/*
 * Drives a NoteWindow with simulated mouse and key input over a small collection and checks four
 * results: the editor's text, the keyword lines, the message boxes and the note file's bytes. The
 * fixture fills the collection and runs startUp; a test then prepares files and failures, calls
 * open(), acts and compares. Files that the window is to load must be written before open().
 * Answers to questions are queued in script before the click or key that raises them, because the
 * box is answered while that event is still being handled. Parameterised fixtures extend the same
 * base for closing, Enter, load failures and reading in files.
 */
#include "windows/NoteWindow.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <ctime>
#include <memory>

#include "collection/KeywordOperations.h"
#include "collection/StartUp.h"
#include "keywords/TypeAhead.h"
#include "platform/Beep.h"
#include "platform/FindDialog.h"
#include "platform/ListBox.h"
#include "platform/ModalDriver.h"
#include "platform/NoteEditor.h"
#include "platform/TextPrinter.h"
#include "support/ChildProcess.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/ReadInChooser.h"

namespace korvani {
namespace {

using test::child;
using test::Collection;
using test::FailingFs;
using test::ModalDriver;
using test::showActive;

// Note 5 has the keywords phone and smith; note 6 has photo.
class NoteWindowTest : public test::WindowTest {
protected:
    // Records and files come first because startUp fills the catalog from them. Note 6's record
    // lies between the two of note 5, so a note's keywords are not neighbours in the records; the
    // deletion test relies on phone being record 0 and smith record 2.
    void SetUp() override {
        c.addRecord(5, "phone");
        c.addRecord(6, "photo");
        c.addRecord(5, "smith");
        c.write("5.dbs", "John 555-0142\r\nMary 555-0199\r\n");
        c.write("6.dbs", "summer");
        // state holds a pointer, so a test can switch a failure on or off later, even with the
        // window open, by setting a field of fs.
        state.fs = &fs;
        ASSERT_EQ(startUp(state, catalog), 0);
    }

    // Must run before any helper that uses memo, keyword or list, as these are null until then. A
    // second call destroys the former window, and the pointers are looked up again because the old
    // controls go with it.
    NoteWindow* open(const std::string& note = "5") {
        view = std::make_unique<NoteWindow>(state, catalog, note);
        showActive(view.get());
        memo = child<NoteEditor>(view.get(), "Memo");
        keyword = child<QLineEdit>(view.get(), "Keyword");
        list = child<ListBox>(view.get(), "KeyWordList");
        return view.get();
    }

    QStringList lines() const { return test::rowsOf(list); }
    // Lists the whole catalog in its own sorted order, other notes' keywords included, while
    // lines() gives just the rows this window shows. The bytes are read as Latin-1, one character
    // for each byte, with the length passed explicitly.
    QStringList keywords() const {
        QStringList out;
        for (int r = 0; r < catalog.count(); ++r) {
            out << QString::fromLatin1(catalog.keyword(r).data(),
                                       static_cast<qsizetype>(catalog.keyword(r).size()));
        }
        return out;
    }
    // Moves to the end first, since a freshly opened note has its cursor at the start. The
    // fixture's note ends in a line break, so typing x gives the old text followed by x on a new
    // last line.
    void typeInMemo(const char* text) {
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, text);
    }
    void pickLine(int row) { test::clickRow(list, row); }
    void click(const char* button) {
        QTest::mouseClick(child<QPushButton>(view.get(), button), Qt::LeftButton);
    }

    // Declared ahead of view and therefore destroyed after it, so the pointer in state.fs still
    // leads to a live object while the window is being torn down.
    FailingFs fs;
    std::unique_ptr<NoteWindow> view;
    // These three point to controls owned by view and must not be deleted or used after it is
    // gone.
    NoteEditor* memo = nullptr;
    QLineEdit* keyword = nullptr;
    ListBox* list = nullptr;
};

TEST_F(NoteWindowTest, OpensWithTheNoteAndOnlyItsKeywords) {
    open();
    EXPECT_EQ(view->windowTitle(), "View Note");
    EXPECT_EQ(memo->noteText(), "John 555-0142\r\nMary 555-0199\r\n");
    EXPECT_EQ(lines(), (QStringList{"phone", "smith"}));
    EXPECT_FALSE(view->note().modified());
    EXPECT_TRUE(script.shown().empty());
}

// One way to reach Quit: whether to type an x, whether to save before quitting, the answers to
// queue, the box texts expected in order, and whether the x must end up in the file.
struct CloseCase {
    const char* name;
    bool type;
    bool saveFirst;
    std::vector<bool> answers;
    std::vector<std::string> shown;
    bool saved;
};
// GoogleTest finds this overload through the argument's namespace and uses it to name the case in
// failure output, where it would otherwise dump the struct's bytes.
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteWindowClose : public NoteWindowTest, public ::testing::WithParamInterface<CloseCase> {};

// A save clears the modified state, so SavedThenClosed types x and yet Quit asks nothing: the only
// text is Data Saved. TypedThenNo asks and leaves the file as it was, TypedThenYes asks and
// appends the x.
TEST_P(NoteWindowClose, AsksOnlyAboutUnsavedChanges) {
    const CloseCase& k = GetParam();
    for (bool a : k.answers) {
        script.answer(a);
    }
    const std::string before = c.read("5.dbs");
    open();
    if (k.type) {
        typeInMemo("x");
    }
    if (k.saveFirst) {
        click("Save");
    }
    click("Quit");
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(script.texts(), k.shown);
    EXPECT_EQ(c.read("5.dbs"), k.saved ? before + "x" : before);
}

// The last argument builds the test names from the name field, so each name must be unique in the
// table and made of letters and digits, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteWindowClose,
    ::testing::Values(CloseCase{"Unchanged", false, false, {}, {}, false},
                      CloseCase{"TypedThenNo", true, false, {false}, {"Save Changes ?"}, false},
                      CloseCase{"TypedThenYes", true, false, {true}, {"Save Changes ?"}, true},
                      CloseCase{"SavedThenClosed", true, true, {}, {"Data Saved"}, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Closing cannot be cancelled, so only a Yes or a No answers the question.
TEST_F(NoteWindowTest, TheCloseBoxRunsTheCloseCheckWhichEscapeCannotAnswer) {
    open();
    typeInMemo("x");
    script.answer(false);
    view->close();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Save Changes ?"});
    EXPECT_EQ(script.shown()[0].style.escape, EscapeAnswer::None);
}

// With the find dialog open, its Find Next is a default button in the window's family; no
// Enter in the window presses it, and Enter on one of the window's buttons presses that one.
TEST_F(NoteWindowTest, EnterPressesOnlyTheFocusedButton) {
    c.write("5.dbs", "abc");
    open();
    click("FindButton");
    auto* find = view->findChild<FindDialog*>();
    ASSERT_NE(find, nullptr);
    find->setText("abc");
    // Opening the dialog can take activation away from the window, and setFocus gives a control
    // the keyboard only while its window is active, so the test waits for that.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    for (const char* name : {"Memo", "Keyword", "KeyWordList"}) {
        auto* control = child<QWidget>(view.get(), name);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Return);
        // The note holds abc and the dialog looks for abc, so a Find Next set off by Enter would
        // leave a selection of length 3. Zero shows it was not pressed.
        EXPECT_EQ(memo->selectionLength(), 0) << name;
    }
    EXPECT_TRUE(script.shown().empty());

    auto* save = child<QWidget>(view.get(), "Save");
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Return);
    EXPECT_EQ(memo->selectionLength(), 0);
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Data Saved"});
    // The leading line break is the Enter sent to Memo in the loop, entered at the start where the
    // cursor stood after opening. The Enters in the keyword box and the list put nothing in the
    // note.
    EXPECT_EQ(c.read("5.dbs"), "\r\nabc");
}

// The window's Enter rule runs first, once; then the focused button is pressed.
TEST_F(NoteWindowTest, EnterOnAButtonAddsTheTypedKeywordThenPressesTheButton) {
    open();
    keyword->setText("friend");
    auto* save = child<QPushButton>(view.get(), "Save");
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Return);
    // The new keyword goes to the end of the window's list, after smith, and is not sorted in.
    EXPECT_EQ(lines(), (QStringList{"phone", "smith", "friend"}));
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Data Saved"});
    EXPECT_EQ(save->text(), "&Save");  // a key press keeps the caption and its accelerator

    typeInMemo("x");
    script.answer(false);
    auto* quit = child<QPushButton>(view.get(), "Quit");
    quit->setFocus();
    // The keypad's Enter has its own key code, Key_Enter, apart from Key_Return, so it is tried
    // separately. The keyword box was emptied by the add above, so this key has only the button to
    // press.
    QTest::keyClick(quit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(script.texts(), (std::vector<std::string>{"Data Saved", "Save Changes ?"}));
}

TEST_F(NoteWindowTest, SaveByMouseKeepsSaveAsItsCaptionAndLosesAltS) {
    open();
    auto* save = child<QPushButton>(view.get(), "Save");
    EXPECT_EQ(save->text(), "&Save");
    // The shortcut may act after keyClick has returned, so the result is waited for and not
    // checked at once.
    QTest::keyClick(view.get(), Qt::Key_S, Qt::AltModifier);  // the accelerator works at first
    EXPECT_TRUE(test::waitFor([&] { return script.shown().size() == 1u; }));
    EXPECT_EQ(save->text(), "&Save");

    QTest::mousePress(save, Qt::LeftButton);
    EXPECT_EQ(save->text(), "ALT-S");
    QTest::mouseRelease(save, Qt::LeftButton);
    // The caption comes back without its ampersand. Qt derives a button's accelerator from that
    // mark, so Alt+S no longer reaches Save.
    EXPECT_EQ(save->text(), "Save");
    EXPECT_EQ(script.shown().size(), 2u);

    QTest::keyClick(view.get(), Qt::Key_S, Qt::AltModifier);
    // There is no event to wait for when nothing should happen, so a fixed pause gives a late save
    // time to show up before the count is checked again.
    QTest::qWait(300);
    EXPECT_EQ(script.shown().size(), 2u);
    EXPECT_EQ(script.texts()[1], "Data Saved");
}

// Enter adds the typed keyword once, wherever the focus is; the control then gets the key.
struct EnterCase {
    // memoAfter is the whole note after Enter: ab gains a line break only when the editor has the
    // focus, since elsewhere the key belongs to another control.
    const char* name;
    const char* focus;
    const char* memoAfter;
};
void PrintTo(const EnterCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteWindowEnter : public NoteWindowTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(NoteWindowEnter, AddsTheKeywordOnceAndTheControlStillGetsTheKey) {
    c.write("5.dbs", "ab");
    open();
    // Without this the Enter sent to the editor would break the line before ab, giving a different
    // text from the one in the table.
    memo->moveCursor(QTextCursor::End);
    keyword->setText("friend");
    QWidget* focus = child<QWidget>(view.get(), GetParam().focus);
    focus->setFocus();
    ASSERT_TRUE(focus->hasFocus());
    QTest::keyClick(focus, Qt::Key_Return);

    EXPECT_EQ(lines(), (QStringList{"phone", "smith", "friend"}));
    EXPECT_TRUE(keywords().contains("friend"));
    // The record is appended to the collection as the last one, under note 5, whatever place the
    // catalog's sorting gives the keyword.
    EXPECT_EQ(c.records().back(), (std::pair<std::int32_t, std::string>{5, "friend"}));
    EXPECT_TRUE(keyword->text().isEmpty());
    EXPECT_TRUE(script.shown().empty());  // a second run would say it exists already
    EXPECT_EQ(memo->noteText(), GetParam().memoAfter);
}

INSTANTIATE_TEST_SUITE_P(Focus, NoteWindowEnter,
                         ::testing::Values(EnterCase{"InTheEditor", "Memo", "ab\r\n"},
                                           EnterCase{"InTheKeywordBox", "Keyword", "ab"},
                                           EnterCase{"OnAButton", "FindButton", "ab"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(NoteWindowTest, EnterWithAnEmptyOrExistingKeywordAddsNothing) {
    // The first Enter meets an empty keyword box and passes without a message. The second meets
    // photo, which belongs to note 6: it is refused although it is not among this window's lines,
    // and it stays in the box, whereas a successful add clears it.
    open();
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Return);
    // On a button the key then presses the button: still one add, one message.
    keyword->setText("photo");
    auto* find = child<QWidget>(view.get(), "FindButton");
    find->setFocus();
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(lines(), (QStringList{"phone", "smith"}));
    EXPECT_EQ(script.texts(), (std::vector<std::string>{"Sorry, Keyword already exists."}));
    EXPECT_EQ(keyword->text(), "photo");
}

// The lines stay tied to their entries while additions move the entries' rows.
TEST_F(NoteWindowTest, DeleteInTheKeywordListDeletesTheEntryTiedToTheLine) {
    open();
    keyword->setFocus();
    for (const char* k : {"work", "apple"}) {
        keyword->setText(k);
        QTest::keyClick(keyword, Qt::Key_Return);
    }
    ASSERT_EQ(lines(), (QStringList{"phone", "smith", "work", "apple"}));

    // A No leaves all four lines in place, which also shows that the question comes before
    // anything is removed.
    script.answer(false);
    pickLine(2);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(lines().size(), 4);

    for (bool yes : {true, true, true}) {
        script.answer(yes);
    }
    pickLine(2);  // work
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(lines(), (QStringList{"phone", "smith", "apple"}));
    EXPECT_EQ(keywords(), (QStringList{"apple", "phone", "photo", "smith"}));
    pickLine(0);
    QTest::keyClick(list, Qt::Key_Delete);
    pickLine(0);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(lines(), QStringList{"apple"});
    EXPECT_EQ(keywords(), (QStringList{"apple", "photo"}));
    // A deleted keyword is overwritten with xxxxx where it stands and its record is not removed,
    // so later records keep their positions: smith is still record 2.
    EXPECT_EQ(c.records()[0].second, "xxxxx");  // phone
    EXPECT_EQ(c.records()[2].second, "xxxxx");  // smith

    script.clear();
    // With no row selected, Delete raises an error box in place of the question and the remaining
    // line is untouched.
    list->selectRow(-1);
    ASSERT_TRUE(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(script.texts(), (std::vector<std::string>{"List index out of bounds"}));
    EXPECT_EQ(lines(), QStringList{"apple"});
}

TEST_F(NoteWindowTest, AltKGoesToTheKeywordBoxThroughTheHiddenButton) {
    open();
    auto* bogus = child<QPushButton>(view.get(), "BogusButton1");
    // Qt lets a shortcut act only while its widget is visible, so this button has to count as
    // visible for Alt+K to work, even though users are not meant to notice it.
    EXPECT_TRUE(bogus->isVisible());
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(test::waitFor([&] { return keyword->hasFocus(); }));
    // The key must be consumed as a shortcut; a k typed into the note would show here.
    EXPECT_EQ(memo->noteText(), "John 555-0142\r\nMary 555-0199\r\n");
}

TEST_F(NoteWindowTest, FindNextSelectsEachOccurrenceThenBeeps) {
    c.write("5.dbs", "abc abc");
    open();
    click("FindButton");
    auto* find = view->findChild<FindDialog*>();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    find->setText("abc");
    auto* next = child<QPushButton>(find, "FindNext");

    // Beeps are counted as a difference, since the counter may already be above zero from earlier
    // work.
    const int beeps = beepCount();
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(memo->selectionStart(), 0);
    EXPECT_EQ(memo->selectionLength(), 3);
    EXPECT_EQ(view->focusWidget(), memo);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(memo->selectionStart(), 4);
    EXPECT_EQ(memo->selectionLength(), 3);
    // The search does not wrap. After the matches at 0 and 4 there is none ahead, so it beeps once
    // and leaves the last selection where it was.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(beepCount(), beeps + 1);
    EXPECT_EQ(memo->selectionStart(), 4);
    EXPECT_EQ(view->focusWidget(), memo);
}

// After Find Next the focus is back in the note, yet Escape closes the Find box first, and
// only the next one the window.
TEST_F(NoteWindowTest, EscapeClosesTheFindBoxBeforeTheWindow) {
    c.write("5.dbs", "abc abc");
    open();
    // Makes the note modified, so any attempt to close the window would ask. No box after the
    // first Escape therefore shows that it reached only the Find box.
    typeInMemo("x");
    click("FindButton");
    auto* find = view->findChild<FindDialog*>();
    ASSERT_NE(find, nullptr);
    find->setText("abc");
    QTest::mouseClick(child<QPushButton>(find, "FindNext"), Qt::LeftButton);
    ASSERT_EQ(view->focusWidget(), memo);

    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(script.shown().empty());

    script.answer(false);
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Save Changes ?"});
}

// F3 finds again with the Find dialog's text, Shift+F3 backwards; neither touches the Find
// button's caption. With no text yet, F3 brings up the dialog.
TEST_F(NoteWindowTest, F3FindsNextAndShiftF3FindsPrevious) {
    c.write("5.dbs", "abc abc");
    open();
    EXPECT_TRUE(memo->extraSelections().isEmpty());  // opened from here, nothing is marked
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_F3);
    auto* find = view->findChild<FindDialog*>();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    find->setText("abc");
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    memo->setFocus();

    const int beeps = beepCount();
    // Sends F3 with the given modifiers and returns the selection as start and length, so {4, 3}
    // is the second abc.
    const auto press = [&](Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(memo, Qt::Key_F3, modifiers);
        return std::pair<qsizetype, qsizetype>{memo->selectionStart(), memo->selectionLength()};
    };
    using Found = std::pair<qsizetype, qsizetype>;
    EXPECT_EQ(press(Qt::NoModifier), (Found{0, 3}));
    EXPECT_EQ(press(Qt::NoModifier), (Found{4, 3}));
    EXPECT_EQ(beepCount(), beeps);
    // Nothing follows the match at 4, so the selection stays and one beep is added. Going
    // backwards the same happens at 0, which brings the total to two.
    EXPECT_EQ(press(Qt::NoModifier), (Found{4, 3}));
    EXPECT_EQ(beepCount(), beeps + 1);
    EXPECT_EQ(press(Qt::ShiftModifier), (Found{0, 3}));
    EXPECT_EQ(press(Qt::ShiftModifier), (Found{0, 3}));
    EXPECT_EQ(beepCount(), beeps + 2);

    // A backward search starts from the cursor, so from the end it meets the match at 4 first and
    // then the one at 0, without a beep.
    memo->moveCursor(QTextCursor::End);
    EXPECT_EQ(press(Qt::ShiftModifier), (Found{4, 3}));
    EXPECT_EQ(press(Qt::ShiftModifier), (Found{0, 3}));
    EXPECT_EQ(beepCount(), beeps + 2);
    EXPECT_EQ(child<QPushButton>(view.get(), "FindButton")->text(), "&Find Text");
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(NoteWindowTest, TypingStopsAt31999CharactersWithLineBreaksCountingTwo) {
    // Starts two below the limit. After y there is room for one more character but not for a line
    // break, which is stored as two: 31,998 + 2 = 32,000. The break is refused whole, z still
    // fits, and w is refused.
    c.write("5.dbs", std::string(31997, 'x'));
    open();
    typeInMemo("y");                        // 31,998
    QTest::keyClick(memo, Qt::Key_Return);  // would be 32,000
    EXPECT_EQ(memo->storedLength(), 31998);
    typeInMemo("z");  // 31,999
    typeInMemo("w");
    EXPECT_EQ(memo->noteText(), std::string(31997, 'x') + "yz");
}

// Printing goes to a PDF file in place of a printer the dialog would have chosen.
class NoteWindowPrint : public NoteWindowTest {
protected:
    // The chooser is a static setting that would outlast the test, and one test's chooser refers
    // to a local variable. Clearing it keeps later printing from calling into a finished test.
    void TearDown() override { TextPrinter::setChooser(nullptr); }
    // The path and the answer are captured by value because the chooser runs later, during the
    // click, when these parameters no longer exist. A false accept plays the part of a cancelled
    // dialog.
    void chooseFile(const std::string& path, bool accept = true) {
        TextPrinter::setChooser([path, accept](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(QString::fromStdString(path));
            return accept;
        });
    }
};

TEST_F(NoteWindowPrint, PrintsEveryLineOnPages) {
    std::string text;
    for (int i = 0; i < 150; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    c.write("5.dbs", text);
    open();
    chooseFile(c.path("out.pdf"));
    click("PrintButton");
    const std::string pdf = c.read("out.pdf");
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
    std::size_t pages = 0;
    // The line end in the search text keeps the page tree's /Type /Pages entry from being counted
    // as a page.
    for (std::size_t at = pdf.find("/Type /Page\n"); at != std::string::npos;
         at = pdf.find("/Type /Page\n", at + 1)) {
        ++pages;
    }
    // How many lines fit on a page depends on font and paper, so only a lower bound is checked;
    // 150 lines need more than one.
    EXPECT_GE(pages, 2u);
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(NoteWindowPrint, AFailingPrinterSaysErrorPrintingText) {
    open();
    // The chooser accepts, so printing really starts, and it fails because the output file's
    // folder does not exist.
    chooseFile(c.path("no/such/dir/out.pdf"));
    click("PrintButton");
    EXPECT_EQ(script.texts(), (std::vector<std::string>{"Error Printing text."}));
    EXPECT_EQ(script.shown()[0].kind, MessageKind::Error);
}

TEST_F(NoteWindowPrint, AFileIsOfferedUnderTheNotesNameOutsideTheCollection) {
    open();
    QString offered;
    TextPrinter::setChooser([&](QPrinter& p) {
        // Read inside the chooser, since the name must be proposed before the user is asked.
        // Returning false then ends the job without a file being written.
        offered = p.outputFileName();
        return false;
    });
    click("PrintButton");
    EXPECT_EQ(QFileInfo(offered).fileName().toStdString(), "Korvani note 5 phone.pdf");
    EXPECT_NE(QFileInfo(offered).absolutePath(), QDir::currentPath());  // the collection
}

TEST_F(NoteWindowPrint, CancellingThePrintDialogPrintsNothing) {
    open();
    chooseFile(c.path("out.pdf"), false);
    click("PrintButton");
    // Cancelling is checked twice: first through a chooser that says no, then, with the chooser
    // removed, through the real print dialog.
    TextPrinter::setChooser(nullptr);
    {
        // The driver must exist before the click, because the click does not return until the
        // modal dialog has been closed.
        test::ModalDriver<QPrintDialog> driver([](QPrintDialog* d) { d->reject(); });
        click("PrintButton");
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(c.path("out.pdf"))));
    EXPECT_TRUE(script.shown().empty());
}

// A note that cannot be loaded opens empty. Its file is written only when there was none.
struct LoadCase {
    const char* name;
    // Runs after the fixture's start and before open(), so the catalog knows the note but loading
    // its text fails.
    std::function<void(Collection&, FailingFs&)> spoil;
    // An empty message stands for Cannot open file followed by the note's path, which the table
    // cannot hold because it is known only once the fixture exists.
    std::string message;  // after the path, or the whole text when it names none
    bool fileWasThere;
};
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteWindowLoadFailure : public NoteWindowTest,
                              public ::testing::WithParamInterface<LoadCase> {};

TEST_P(NoteWindowLoadFailure, OpensEmptyAndNeverWritesOverAFileThatIsThere) {
    const LoadCase& k = GetParam();
    k.spoil(c, fs);
    const std::string path = c.path("5.dbs");
    const std::string before = c.read("5.dbs");
    open();
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].kind, MessageKind::Error);
    EXPECT_EQ(script.texts()[0], k.message.empty() ? "Cannot open file " + path : k.message);
    EXPECT_EQ(memo->noteText(), "");
    EXPECT_TRUE(lines().isEmpty());
    // Opening empty after a failure does not count as a change, so closing straight away would
    // have nothing to ask.
    EXPECT_FALSE(view->note().modified());

    script.clear();
    typeInMemo("new");
    click("Save");
    // With no file there is nothing to lose, so the save creates it. In the other cases the save
    // is refused, because the editor's text never included what the file holds.
    if (!k.fileWasThere) {
        EXPECT_EQ(c.read("5.dbs"), "new");
        EXPECT_EQ(script.texts(), (std::vector<std::string>{"Data Saved"}));
        return;
    }
    const std::string refusal = "Not saved: " + path +
                                " could not be loaded when this note was opened, and saving "
                                "would overwrite it.";
    EXPECT_EQ(script.texts(), std::vector<std::string>{refusal});
    // The refused save leaves the note modified, which is why each close below asks again.
    EXPECT_TRUE(view->note().modified());

    // Yes on closing cannot save either, so the window stays with the text; No closes it.
    script.answer(true);
    view->close();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(memo->noteText(), "new");
    script.answer(false);
    view->close();
    EXPECT_FALSE(view->isVisible());
    // In order: the refusal from Save, the first close's question and the refusal that follows its
    // Yes, then the second close's question, answered No.
    EXPECT_EQ(script.texts(),
              (std::vector<std::string>{refusal, "Save Changes ?", refusal, "Save Changes ?"}));
    EXPECT_EQ(c.read("5.dbs"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoteWindowLoadFailure,
    ::testing::Values(
        LoadCase{"Missing", [](Collection& c, FailingFs&) { std::remove(c.path("5.dbs").c_str()); },
                 "", false},
        LoadCase{"TooLarge",
                 [](Collection& c, FailingFs&) { c.write("5.dbs", std::string(32759, 'x')); },
                 "Text greater than 32K", true},
        LoadCase{"Unreadable",
                 [](Collection& c, FailingFs& fs) { fs.failReading = c.path("5.dbs"); }, "", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(NoteWindowTest, AFailedSaveKeepsTheChangesAndTheWindow) {
    const std::string path = c.path("5.dbs");
    const std::string before = c.read("5.dbs");
    // A save reaches the note through a rename onto its path, so failing that step leaves the old
    // file whole, as the comparison with before shows.
    fs.failRenameTo = path;
    open();
    typeInMemo("typed");
    click("Save");
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Cannot create file " + path});
    EXPECT_TRUE(view->note().modified());

    // The save on closing fails too: the error shows and the window stays with its text.
    script.answer(true);
    click("Quit");
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(memo->noteText(), before + "typed");
    EXPECT_EQ(c.read("5.dbs"), before);

    // Once saving works again, closing saves and goes.
    fs.failRenameTo.clear();
    script.answer(true);
    click("Quit");
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(c.read("5.dbs"), before + "typed");
    EXPECT_EQ(script.texts(),
              (std::vector<std::string>{"Cannot create file " + path, "Save Changes ?",
                                        "Cannot create file " + path, "Save Changes ?"}));
}

// The local date as in 2026-12-25, which is how a conflict keyword carries it. Its ten characters
// and the terminator fit the buffer.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return date;
}

// Another program changed the note since it was opened. Keep Both leaves its text in the file
// and shows it; this window's text becomes a note of its own under twins of the keywords, so
// typing a keyword finds both texts side by side.
TEST_F(NoteWindowTest, KeepBothLeavesBothTextsEachUnderItsKeyword) {
    const std::string before = c.read("5.dbs");
    open();
    typeInMemo("Anne 555-0100");
    const std::string theirs = "Written on the other machine\r\n";
    // Written from a child process, so that the change comes from another program and not from the
    // one that has the note open.
    ASSERT_EQ(test::inChild([&] {
                  c.write("5.dbs", theirs);
                  return 0;
              }),
              0);

    // The index counts from zero through &Yes, &No and Keep &Both, so 2 is Keep Both.
    script.chooseButton(2);
    click("Save");
    const std::string twin = "phone (conflict " + today() + ")";
    ASSERT_EQ(script.texts().size(), 2u) << ::testing::PrintToString(script.texts());
    EXPECT_EQ(script.shown()[0].text,
              "The note file " + c.path("5.dbs") +
                  " was changed by another program since it was opened or last saved. Replace "
                  "it with the text shown here?");
    EXPECT_EQ(script.shown()[0].buttons, (std::vector<std::string>{"&Yes", "&No", "Keep &Both"}));
    EXPECT_EQ(script.shown()[0].byDefault, 2);  // a reflex Enter keeps both texts
    EXPECT_EQ(script.shown()[1].text, "Your text was saved as a new note under \"" + twin + "\".");
    EXPECT_EQ(c.read("5.dbs"), theirs);
    EXPECT_EQ(memo->noteText(), theirs);
    EXPECT_FALSE(view->note().modified());

    // The space and bracket in the prefix pass over the plain phone and land on its twin. The
    // plain prefix still finds the original keyword, which sorts ahead of it.
    const int typed = selectByPrefix(catalog, "phone (");
    ASSERT_GE(typed, 0);
    EXPECT_EQ(catalog.keyword(typed), twin);
    const std::string mine = std::to_string(catalog.noteNumber(typed)) + ".dbs";
    // The new note holds the window's whole text, the old lines as well as the typed ones.
    EXPECT_EQ(c.read(mine), before + "Anne 555-0100");
    EXPECT_EQ(catalog.keyword(selectByPrefix(catalog, "phone")), "phone");
    const int smith = selectByPrefix(catalog, "smith (conflict");
    ASSERT_GE(smith, 0);
    // Both twins lead to the same new note: it is one note with two keywords, not one copy for
    // each.
    EXPECT_EQ(catalog.noteNumber(smith), catalog.noteNumber(typed));
}

// What the screen shows is what a save writes: text pasted into the note is held to the code
// page as it enters, and the paste says what it could not keep.
TEST_F(NoteWindowTest, APasteShowsWhatSaveWrites) {
    c.write("5.dbs", "");
    open();
    memo->setFocus();
    // The text is the fi ligature followed by ve, an arrow and a check mark. The ligature and the
    // arrow become two characters each and the check mark becomes a question mark, which gives
    // five -> ?.
    QApplication::clipboard()->setText(
        QString::fromUtf8("\xEF\xAC\x81ve \xE2\x86\x92 \xE2\x9C\x93"));
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !script.texts().empty(); }));
    EXPECT_EQ(script.texts(),
              std::vector<std::string>{"Some characters cannot be kept in a note and were "
                                       "replaced:\nﬁ became fi\n→ became ->\n✓ became ?"});
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("five -> ?"));
    click("Save");
    EXPECT_EQ(script.texts().back(), "Data Saved");
    EXPECT_EQ(c.read("5.dbs"), "five -> ?");
}

// A paste cut at the note's limit says so, once for each paste that was cut.
TEST_F(NoteWindowTest, APasteCutAtTheLimitSaysSoOnce) {
    c.write("5.dbs", "");
    open();
    memo->setFocus();
    QString pasted;
    // Each pasted line is 101 characters but counts 102, its break being stored as two. So 313
    // lines take 31,926, and the cut falls 73 characters into the next line, at exactly 31,999.
    while (pasted.size() < 40000) {
        pasted += QString(100, u'x') + u'\n';
    }
    pasted.truncate(40000);
    QApplication::clipboard()->setText(pasted);
    const std::vector<std::string> cut{
        "The note can hold 31,999 characters; the pasted text was cut to fit."};
    // The second paste finds the note already full, so nothing more goes in, yet it has to report
    // the cut again.
    for (int paste = 0; paste < 2; ++paste) {
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        QTest::qWait(50);
        EXPECT_EQ(script.texts(), cut) << "paste " << paste;
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_EQ(script.shown()[0].caption, "Korvani");
        EXPECT_EQ(memo->storedLength(), 31999);
        script.clear();
    }
    click("Save");
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Data Saved"});
    EXPECT_EQ(c.read("5.dbs").size(), 31999u);
}

// Read in a File and a file dropped on the editor take the same road.
enum class Arrival { Button, Drop };

void PrintTo(Arrival a, std::ostream* os) {
    *os << (a == Arrival::Button ? "Button" : "Drop");
}

struct FileCase {
    const char* name;
    // The file's raw bytes. The expected text in note is in the code page's bytes, so the two
    // differ wherever a conversion takes place.
    std::string bytes;
    std::string note;  // the editor's text afterwards
    std::vector<std::string> told;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteWindowReadIn : public NoteWindowTest,
                         public ::testing::WithParamInterface<std::tuple<Arrival, FileCase>> {
protected:
    // Brings a file of the collection's folder into the note by the route the parameter names. The
    // chooser gets the bare name, which works because that folder is the current directory; the
    // drop carries the full path.
    void bringIn(const std::string& name) {
        if (std::get<Arrival>(GetParam()) == Arrival::Button) {
            ModalDriver<ReadInChooser> driver([name](ReadInChooser* d) {
                child<QLineEdit>(d, "FileEdit")->setText(QString::fromStdString(name));
                QTest::mouseClick(child<QPushButton>(d, "ReadIn"), Qt::LeftButton);
            });
            click("ReadInButton");
            return;
        }
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(c.path(name)))});
        // The same path is offered as plain text too, so an editor that preferred text would
        // insert the path and fail the comparison with the file's content.
        mime.setText(QString::fromStdString("file://" + c.path(name)));
        const QPoint at = memo->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(memo->viewport(), &enter);
        // A drop is delivered only where the drag was accepted on entering. Events sent by hand
        // bypass that rule, so it is checked here.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(memo->viewport(), &drop);
        // Gives work that the drop may have queued a turn before the caller looks at the editor
        // and the boxes.
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
};

// Must stay equal to what SetUp writes to 5.dbs, as it serves both as the expected text after a
// refused file and as the proof that nothing was saved.
const std::string Before = "John 555-0142\r\nMary 555-0199\r\n";

TEST_P(NoteWindowReadIn, ReadsTheFileAsTheCodePageHoldsIt) {
    const FileCase& k = std::get<FileCase>(GetParam());
    c.write("in.txt", k.bytes);
    open();
    bringIn("in.txt");
    // The file's text takes the place of the whole note and is not inserted into it: the old lines
    // appear only in the case where the file is refused.
    EXPECT_EQ(memo->noteText(), k.note);
    EXPECT_EQ(script.texts(), k.told);
    script.clear();
    const bool changed = k.note != Before;
    EXPECT_EQ(view->note().modified(), changed);

    // Nothing is saved until the user says so.
    if (changed) {
        script.answer(false);
    }
    click("Quit");
    EXPECT_EQ(script.texts(),
              changed ? std::vector<std::string>{"Save Changes ?"} : std::vector<std::string>{});
    EXPECT_EQ(c.read("5.dbs"), Before);
}

// Two routes times four files give eight tests. In Utf8 the accented letters and the euro sign
// each become one code page byte and the bare line feed becomes a full line break. Windows1252 is
// not valid UTF-8 and passes unchanged. Utf16 is recognised by its leading FF FE, and its length
// is given as 6 because the literal contains zero bytes. The last file is refused and leaves the
// note alone.
INSTANTIATE_TEST_SUITE_P(
    Table, NoteWindowReadIn,
    ::testing::Combine(
        ::testing::Values(Arrival::Button, Arrival::Drop),
        ::testing::Values(
            FileCase{"Utf8",
                     "Caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC 10 \xE2\x86\x92 \xE2\x9C\x93\n",
                     "Caf\xE9 na\xEFve \x80 10 -> ?\r\n",
                     {"Some characters cannot be kept in a note and were replaced:\n→ became ->\n"
                      "✓ became ?"}},
            FileCase{"Windows1252",
                     "\x93"
                     "Caf\xE9 M\xFCller\x94 \x80 5\r\n",
                     "\x93"
                     "Caf\xE9 M\xFCller\x94 \x80 5\r\n",
                     {}},
            FileCase{"Utf16",
                     std::string("\xFF\xFE"
                                 "a\0\xE9\0",
                                 6),
                     "a\xE9",
                     {}},
            FileCase{"Utf8PastTheLimit",
                     std::string(32757, 'a') + "\xC3\xA9\xE2\x86\x92",
                     Before,
                     {"Text greater than 32K"}})),
    [](const auto& p) {
        // Joins route and file, as in DropUtf16, because the file's name alone would occur twice.
        return std::string(std::get<Arrival>(p.param) == Arrival::Button ? "Button" : "Drop") +
               std::get<FileCase>(p.param).name;
    });

}  // namespace
}  // namespace korvani
