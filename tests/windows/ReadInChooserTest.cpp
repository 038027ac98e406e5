/*
 * Drives the read-in file chooser through real key presses and mouse clicks in a temporary
 * directory, then checks whether it closed and which path it handed back. The base fixture opens
 * the chooser alone and keeps raw pointers to its controls, which open() must refresh for each new
 * dialog. Parameterized fixtures on top run one check over tables of keys, controls and ways to
 * quit. The last fixture starts the chooser from a note window instead, to follow the chosen path
 * into the note's text and its changed flag. An empty optional stands for a chooser that delivered
 * nothing.
 */
#include "windows/ReadInChooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "collection/StartUp.h"
#include "platform/DirectoryListBox.h"
#include "platform/ElidedLabel.h"
#include "platform/FileListBox.h"
#include "platform/ModalDriver.h"
#include "platform/NoteEditor.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/NoteWindow.h"

namespace korvani {
namespace {

using test::child;
using test::ModalDriver;
using test::showActive;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A chooser opened in a collection's directory, which holds two text files and a folder.
class ReadInTest : public test::WindowTest {
protected:
    // The files are there before the chooser is opened, so its first listing already holds them.
    // The two line endings differ on purpose: the note tests below read unix.txt to see its bare
    // line feeds converted.
    void SetUp() override {
        c.write("letter.txt", "Dear Ann,\r\n");
        c.write("unix.txt", "one\ntwo\n");
        std::filesystem::create_directory(c.path("docs"));
        c.write("docs/inner.txt", "inside");
    }
    // May be called more than once in a test. The new dialog replaces the old one, which is
    // destroyed, so each pointer a test took from the earlier dialog is dead afterwards, and the
    // chosen path starts out empty again.
    void open() {
        dlg = std::make_unique<ReadInChooser>(state);
        showActive(dlg.get());
        fileEdit = child<QLineEdit>(dlg.get(), "FileEdit");
        files = child<FileListBox>(dlg.get(), "FileListBox1");
        dirs = child<DirectoryListBox>(dlg.get(), "DirectoryListBox1");
        pathLabel = child<QLabel>(dlg.get(), "PathLabel");
    }
    // Gives -1 when the name is not listed. The row follows the displayed name, so a name that is
    // not UTF-8 has to be looked up in its decoded form.
    int fileRow(const QString& name) const {
        return static_cast<int>(files->fileNames().indexOf(name));
    }
    int dirRow(const QString& name) const {
        return static_cast<int>(test::rowsOf(dirs).indexOf(name));
    }
    std::unique_ptr<ReadInChooser> dlg;
    // These four point to children of dlg, which owns them. They are null until open() has run.
    QLineEdit* fileEdit = nullptr;
    FileListBox* files = nullptr;
    DirectoryListBox* dirs = nullptr;
    QLabel* pathLabel = nullptr;
};

TEST_F(ReadInTest, OpensInTheCurrentDirectoryWithTheMaskAndTheThreeFileTypes) {
    open();
    EXPECT_EQ(dlg->windowTitle(), "Read in Text File");
    EXPECT_EQ(pathLabel->text(), q(c.dir()));
    EXPECT_EQ(fileEdit->text(), "*.*");
    // The docs folder must not show up here: folders belong to the directory list.
    EXPECT_EQ(files->fileNames(), (QStringList{"letter.txt", "unix.txt"}));
    auto* types = child<QComboBox>(dlg.get(), "FilterComboBox1");
    ASSERT_EQ(types->count(), 3);
    EXPECT_EQ(types->itemText(0), "All files (*.*)");
    EXPECT_EQ(types->itemText(1), "Pascal files (*.pas)");
    EXPECT_EQ(types->itemText(2), "Project files (*.dpr)");
    auto* drives = child<QComboBox>(dlg.get(), "DriveComboBox1");
    // The number of drives depends on the machine, so just a lower bound can be checked.
    EXPECT_GE(drives->count(), 1);
}

TEST_F(ReadInTest, ReadInJoinsTheShownDirectoryAndTheSelectedName) {
    open();
    files->selectRow(fileRow(QStringLiteral("unix.txt")));
    EXPECT_EQ(fileEdit->text(), "unix.txt");
    QTest::mouseClick(child<QPushButton>(dlg.get(), "ReadIn"), Qt::LeftButton);
    // Choosing hides the dialog but does not destroy it, so its chosen path can still be read on
    // the next line.
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->chosenPath(), c.path("unix.txt"));
}

TEST_F(ReadInTest, DoubleClickOnAFileChoosesItAtOnce) {
    open();
    test::doubleClickRow(files, fileRow(QStringLiteral("letter.txt")));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->chosenPath(), c.path("letter.txt"));
}

TEST_F(ReadInTest, AltEnterChoosesTheMaskWhenNoFileIsPicked) {
    open();
    fileEdit->setFocus();
    QTest::keyClick(fileEdit, Qt::Key_Return, Qt::AltModifier);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->chosenPath(), c.path("*.*"));
}

// Only Alt+Enter, or Enter on the focused Read In button, chooses: an Enter in the name box or
// the lists leaves the chooser open, also with a file picked or a name typed.
struct StayCase {
    const char* name;
    const char* focus;
    const char* typed;  // into the name box, or nullptr to pick letter.txt in the list
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
// Found by GoogleTest through the parameter's namespace, so a failure prints the case name rather
// than the raw bytes of the struct.
void PrintTo(const StayCase& k, std::ostream* os) {
    *os << k.name;
}

class ReadInEnter : public ReadInTest, public ::testing::WithParamInterface<StayCase> {};

// For TypedName, the box is set to unix.txt, takes the focus and gets a plain Enter. The name
// would be good enough to choose, so a chooser that stays open shows that the key itself was
// ignored.
TEST_P(ReadInEnter, ElsewhereChoosesNothing) {
    const StayCase& k = GetParam();
    open();
    if (k.typed != nullptr) {
        fileEdit->setText(QString::fromLatin1(k.typed));
    } else {
        files->selectRow(fileRow(QStringLiteral("letter.txt")));
    }
    auto* focus = child<QWidget>(dlg.get(), k.focus);
    focus->setFocus();
    ASSERT_TRUE(focus->hasFocus());
    QTest::keyClick(focus, k.key, k.modifiers);
    // Lets queued events run first. Without the wait, a close that was merely posted would be
    // missed and the test would pass wrongly.
    QTest::qWait(50);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->chosenPath(), std::nullopt);
}

// The last argument turns each name into a test name suffix, so names must be unique and made of
// plain letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Controls, ReadInEnter,
    ::testing::Values(StayCase{"MaskInTheNameBox", "FileEdit", "*.*", Qt::Key_Return, {}},
                      StayCase{"TypedName", "FileEdit", "unix.txt", Qt::Key_Return, {}},
                      StayCase{"KeypadEnterInTheNameBox", "FileEdit", nullptr, Qt::Key_Enter,
                               Qt::KeypadModifier},
                      StayCase{"PickedFile", "FileListBox1", nullptr, Qt::Key_Return, {}},
                      StayCase{"ShiftAltEnterOnAPickedFile", "FileListBox1", nullptr,
                               Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier},
                      StayCase{"TypeList", "FilterComboBox1", nullptr, Qt::Key_Return, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReadInTest, EnterOnTheFocusedButtonsPressesThem) {
    open();
    files->selectRow(fileRow(QStringLiteral("letter.txt")));
    auto* readIn = child<QPushButton>(dlg.get(), "ReadIn");
    readIn->setFocus();
    QTest::keyClick(readIn, Qt::Key_Return);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->chosenPath(), c.path("letter.txt"));
    EXPECT_EQ(readIn->text(), "&Read In");  // a key press keeps the caption

    // A second dialog starts from a clean state, so the empty path checked below cannot be left
    // over from the first. From here on readIn points into the destroyed dialog.
    open();
    // Picks a file so that the empty result proves Quit drops a selection, not that there was
    // none.
    files->selectRow(0);
    auto* quit = child<QPushButton>(dlg.get(), "Quit");
    quit->setFocus();
    QTest::keyClick(quit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->chosenPath(), std::nullopt);
}

TEST_F(ReadInTest, ANewDirectoryListsItsFilesAndTheRootJoinsWithOneSeparator) {
    open();
    const int docs = dirRow(QStringLiteral("docs"));
    ASSERT_GE(docs, 0);
    test::doubleClickRow(dirs, docs);
    EXPECT_EQ(pathLabel->text(), q(c.path("docs")));
    EXPECT_EQ(files->fileNames(), QStringList{"inner.txt"});

    // Brings row 0 into view before it is double-clicked.
    dirs->scrollToTop();
    test::doubleClickRow(dirs, 0);  // the root
    EXPECT_EQ(pathLabel->text(), "/");
    QTest::keyClick(fileEdit, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(dlg->chosenPath(), "/*.*");
}

TEST_F(ReadInTest, ALongDirectoryIsShownShortenedButChosenWhole) {
    const std::string deep = c.path("a-folder-with-a-rather-long-name/and-another-one-below-it");
    std::filesystem::create_directories(deep);
    test::writeFile(deep + "/x.txt", "x");
    // The chooser starts in the process's current directory, so the folder must exist before this
    // line, and this line must come before open().
    test::ScopedChdir into(deep);
    open();
    auto* label = child<ElidedLabel>(dlg.get(), "PathLabel");
    // The label's text stays the full path even while it is drawn shortened, so the text alone
    // cannot tell whether it was elided.
    EXPECT_EQ(label->text(), q(deep));
    EXPECT_TRUE(label->isElided());
    files->selectRow(0);
    QTest::keyClick(files, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(dlg->chosenPath(), deep + "/x.txt");
}

// A folder name that looks like markup shows as it is named, in the label and its tool tip.
TEST_F(ReadInTest, TheToolTipShowsALongDirectoryAsItIsNamed) {
    // Each part of the name would suffer if read as HTML: the tags would vanish, "&amp;" would
    // become "&", and the two spaces after "drafts" would shrink to one.
    const std::string deep = c.path("<h1>Notes &amp; <i>drafts  of a rather long name");
    std::filesystem::create_directories(deep);
    test::ScopedChdir into(deep);
    open();
    auto* label = child<ElidedLabel>(dlg.get(), "PathLabel");
    ASSERT_TRUE(label->isElided());
    // Sent directly to the label, so the test need not hover and wait for the tip's delay. The
    // event takes the same point twice, in label and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), label->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(label, &help);
    EXPECT_TRUE(test::waitFor([] { return QToolTip::isVisible(); }));
    QTextDocument shown;  // what the tip shows, read as the tip reads its text
    // A tip that holds escaped markup is decoded back to the plain name here, so the comparison
    // works whether the label escapes its text or not.
    if (Qt::mightBeRichText(QToolTip::text())) {
        shown.setHtml(QToolTip::text());
    } else {
        shown.setPlainText(QToolTip::text());
    }
    EXPECT_EQ(shown.toPlainText(), q(deep));
    // The tool tip is shared by the whole application, so it is taken down before the next test
    // runs.
    QToolTip::hideText();
}

// A name that is not UTF-8 is listed through the code page and chosen by its own bytes.
TEST_F(ReadInTest, NamesThatAreNotUtf8AreListedAndChosenByTheirBytes) {
    // A hex escape swallows every hex digit after it. It ends correctly here because "s" and "."
    // are not hex digits; a following letter from a to f would need a split literal.
    c.write("r\xE9sum\xE9.txt", "cv");
    std::filesystem::create_directory(c.path("caf\xE9"));
    c.write("caf\xE9/men\xFC.txt", "soup");
    open();
    const QString resume = QStringView(u"r\u00E9sum\u00E9.txt").toString();
    EXPECT_EQ(files->fileNames(), (QStringList{"letter.txt", resume, "unix.txt"}));
    files->selectRow(fileRow(resume));
    EXPECT_EQ(fileEdit->text(), resume);
    // The box shows U+00E9, which would be the two bytes C3 A9 in UTF-8, yet the path must carry
    // the single byte E9 that the file really has.
    QTest::keyClick(fileEdit, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(dlg->chosenPath(), c.path("r\xE9sum\xE9.txt"));

    open();
    const int cafe = dirRow(QStringView(u"caf\u00E9").toString());
    ASSERT_GE(cafe, 0);
    test::doubleClickRow(dirs, cafe);
    // Only the directory's own part goes through q(); the folder name is added already decoded.
    EXPECT_EQ(pathLabel->text(), q(c.dir()) + QStringView(u"/caf\u00E9").toString());
    ASSERT_EQ(files->fileNames(), QStringList{QStringView(u"men\u00FC.txt").toString()});
    test::doubleClickRow(files, 0);
    EXPECT_EQ(dlg->chosenPath(), c.path("caf\xE9/men\xFC.txt"));
}

TEST_F(ReadInTest, StartsInAFolderWhoseNameIsNotUtf8) {
    // One path mixes both kinds: C3 BC is valid UTF-8 for U+00FC, while the E9 at the end is not
    // UTF-8. Both must read correctly in the label, so the odd last folder must not change how the
    // one before it is decoded.
    const std::string odd = c.path("J\xC3\xBCrgen/caf\xE9");
    std::filesystem::create_directories(odd);
    test::writeFile(odd + "/x.txt", "x");
    test::ScopedChdir into(odd);
    open();
    EXPECT_EQ(pathLabel->text(), q(c.dir()) + QStringView(u"/J\u00FCrgen/caf\u00E9").toString());
    EXPECT_EQ(files->fileNames(), QStringList{"x.txt"});
    QTest::mouseClick(child<QPushButton>(dlg.get(), "ReadIn"), Qt::LeftButton);
    EXPECT_EQ(dlg->chosenPath(), odd + "/*.*");
}

struct QuitCase {
    const char* name;
    std::function<void(ReadInChooser*)> close;
};

void PrintTo(const QuitCase& k, std::ostream* os) {
    *os << k.name;
}

class ReadInQuit : public ReadInTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(ReadInQuit, DeliversNoPath) {
    open();
    // With a file picked, there is a path that quitting could wrongly deliver.
    files->selectRow(0);
    GetParam().close(dlg.get());
    // Waits instead of checking once, since the dialog may be hidden only after the key or click
    // has returned.
    EXPECT_TRUE(test::waitFor([&] { return !dlg->isVisible(); }));
    EXPECT_EQ(dlg->chosenPath(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ReadInQuit,
    ::testing::Values(
        QuitCase{"QuitButton",
                 [](ReadInChooser* d) {
                     QTest::mouseClick(child<QPushButton>(d, "Quit"), Qt::LeftButton);
                 }},
        QuitCase{"AltQ", [](ReadInChooser* d) { QTest::keyClick(d, Qt::Key_Q, Qt::AltModifier); }},
        QuitCase{"AltQInTheFileList",
                 [](ReadInChooser* d) {
                     QTest::keyClick(child<QWidget>(d, "FileListBox1"), Qt::Key_Q, Qt::AltModifier);
                 }},
        QuitCase{"AltQOnceQuitHasLostItsAccelerator",
                 [](ReadInChooser* d) {
                     auto* quit = child<QPushButton>(d, "Quit");
                     // A right click leaves the caption as "Quit" with no ampersand, and with it
                     // goes the button's own Alt+Q shortcut. The key must still close the chooser,
                     // even from the name box.
                     QTest::mousePress(quit, Qt::RightButton);
                     QTest::mouseRelease(quit, Qt::RightButton);
                     // A failure here leaves just this lambda, not the test; the chooser then
                     // stays open and the wait in the test body fails as well.
                     ASSERT_EQ(quit->text(), "Quit");
                     QTest::keyClick(child<QWidget>(d, "FileEdit"), Qt::Key_Q, Qt::AltModifier);
                 }},
        QuitCase{"CloseBox", [](ReadInChooser* d) { d->close(); }}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct BuddyCase {
    Qt::Key key;
    const char* buddy;
};

void PrintTo(const BuddyCase& c, std::ostream* os) {
    *os << c.buddy;
}

class ReadInLabels : public ReadInTest, public ::testing::WithParamInterface<BuddyCase> {};

TEST_P(ReadInLabels, AltLetterFocusesTheLabelledControl) {
    open();
    // Starts from a control that none of the cases expects, so the focus has to move for the check
    // to pass.
    child<QWidget>(dlg.get(), "Quit")->setFocus();
    QTest::keyClick(dlg.get(), GetParam().key, Qt::AltModifier);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), GetParam().buddy);
}

// The buddy's object name also serves as the test name, so two keys for the same control would
// clash.
INSTANTIATE_TEST_SUITE_P(Labels, ReadInLabels,
                         ::testing::Values(BuddyCase{Qt::Key_N, "FileEdit"},
                                           BuddyCase{Qt::Key_D, "DirectoryListBox1"},
                                           BuddyCase{Qt::Key_T, "FilterComboBox1"},
                                           BuddyCase{Qt::Key_V, "DriveComboBox1"}),
                         [](const auto& c) { return std::string(c.param.buddy); });

// The note window's Read in a File button around the chooser.
class ReadInNoteTest : public ReadInTest {
protected:
    // The record and its file are written before startUp runs, and the note window is opened after
    // it has succeeded. A failed assertion here makes GoogleTest skip the test body.
    void SetUp() override {
        ReadInTest::SetUp();
        c.addRecord(5, "phone");
        c.write("5.dbs", "555-0142\r\n");
        ASSERT_EQ(startUp(state, catalog), 0);
        view = std::make_unique<NoteWindow>(state, catalog, "5");
        showActive(view.get());
        memo = child<NoteEditor>(view.get(), "Memo");
    }
    // The driver must be in place before the click, because the chooser runs modally inside it.
    // The action has to end the chooser. Its path is copied within the callback, while the dialog
    // still exists, as the test does not own it.
    void readIn(const std::function<void(ReadInChooser*)>& action) {
        ModalDriver<ReadInChooser> driver([&](ReadInChooser* d) {
            action(d);
            chosen = d->chosenPath();
        });
        QTest::mouseClick(child<QPushButton>(view.get(), "ReadInButton"), Qt::LeftButton);
    }

    // The test owns the window and memo points into it. The inherited dlg stays null in these
    // tests, since they never call open().
    std::unique_ptr<NoteWindow> view;
    NoteEditor* memo = nullptr;
    std::optional<std::string> chosen;  // what the chooser gave back
};

TEST_F(ReadInNoteTest, AFileWithUnixLineEndsComesInWithCrLfAndMarksTheNoteChanged) {
    readIn([](ReadInChooser* d) {
        auto* list = child<FileListBox>(d, "FileListBox1");
        list->selectRow(static_cast<int>(list->fileNames().indexOf("unix.txt")));
        QTest::keyClick(list, Qt::Key_Return, Qt::AltModifier);
    });
    // The file's "one\ntwo\n" gains a carriage return before each line feed and replaces the old
    // phone number rather than being added to it.
    EXPECT_EQ(memo->noteText(), "one\r\ntwo\r\n");
    EXPECT_TRUE(view->note().modified());
    EXPECT_EQ(c.read("5.dbs"), "555-0142\r\n");  // untouched until saved
}

TEST_F(ReadInNoteTest, AFileWhoseNameIsNotUtf8IsReadFromItsOwnBytes) {
    c.write("caf\xE9.txt", "espresso\r\n");
    readIn([](ReadInChooser* d) {
        auto* list = child<FileListBox>(d, "FileListBox1");
        list->selectRow(static_cast<int>(list->fileNames().indexOf(u"caf\u00E9.txt")));
        QTest::keyClick(list, Qt::Key_Return, Qt::AltModifier);
    });
    EXPECT_EQ(chosen, c.path("caf\xE9.txt"));
    // No message was shown, so the file was opened under its raw bytes without an error.
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(memo->noteText(), "espresso\r\n");
}

TEST_F(ReadInNoteTest, TheMaskChosenWithoutAFileFailsAndChangesNothing) {
    readIn([](ReadInChooser* d) {
        QTest::mouseClick(child<QPushButton>(d, "ReadIn"), Qt::LeftButton);
    });
    // The chooser accepts the mask as a path like any other. The failure comes later, when the
    // note window tries to open it: one message, and the note keeps its text and stays unmodified.
    EXPECT_EQ(chosen, c.path("*.*"));
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Cannot open file " + c.path("*.*")});
    EXPECT_EQ(memo->noteText(), "555-0142\r\n");
    EXPECT_FALSE(view->note().modified());
}

TEST_F(ReadInNoteTest, QuitLeavesTheNoteAsItWas) {
    readIn([](ReadInChooser* d) {
        // A file is picked first, so an unchanged note shows that quitting discards the selection.
        child<FileListBox>(d, "FileListBox1")->selectRow(0);
        QTest::keyClick(d, Qt::Key_Q, Qt::AltModifier);
    });
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(memo->noteText(), "555-0142\r\n");
    EXPECT_FALSE(view->note().modified());
}

}  // namespace
}  // namespace korvani
