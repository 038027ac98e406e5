/*
 * Drives the chooser that picks a text file for a note, first by itself and then through the note
 * window's button. The chooser hands over its result in state.ReadInPath, so the tests work the
 * controls and then read that field: a joined path means a choice, an empty one means Quit. The
 * current directory decides what is listed, so files and directory changes come before open(). The
 * note window tests never call open(); they reach the chooser only while it is modal.
 */
#include "windows/Fileop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "catalogue/StartUp.h"
#include "platform/DirectoryListBox.h"
#include "platform/ElidedLabel.h"
#include "platform/FileListBox.h"
#include "platform/ModalDriver.h"
#include "platform/NoteEditor.h"
#include "support/TempDir.h"
#include "windows/Collection.h"
#include "windows/View.h"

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
    // Leaves the chooser unopened, so that a test can still add folders or change directory before
    // it calls open().
    void SetUp() override {
        c.write("letter.txt", "Dear Ann,\r\n");
        c.write("unix.txt", "one\ntwo\n");
        std::filesystem::create_directory(c.path("docs"));
        c.write("docs/inner.txt", "inside");
    }
    // Finds the controls by object name once the dialog is shown. The dialog owns them, so the raw
    // pointers are null before this call and last only as long as dlg.
    void open() {
        dlg = std::make_unique<TReadIn>(state);
        showActive(dlg.get());
        fileEdit = child<QLineEdit>(dlg.get(), "FileEdit");
        files = child<FileListBox>(dlg.get(), "FileListBox1");
        dirs = child<DirectoryListBox>(dlg.get(), "DirectoryListBox1");
        pathLabel = child<QLabel>(dlg.get(), "PathLabel");
    }
    int fileRow(const QString& name) const {
        return static_cast<int>(files->fileNames().indexOf(name));
    }
    std::unique_ptr<TReadIn> dlg;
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
    EXPECT_EQ(files->fileNames(), (QStringList{"letter.txt", "unix.txt"}));
    auto* types = child<QComboBox>(dlg.get(), "FilterComboBox1");
    ASSERT_EQ(types->count(), 3);
    EXPECT_EQ(types->itemText(0), "All files (*.*)");
    EXPECT_EQ(types->itemText(1), "Pascal files (*.pas)");
    EXPECT_EQ(types->itemText(2), "Project files (*.dpr)");
    auto* drives = child<QComboBox>(dlg.get(), "DriveComboBox1");
    EXPECT_GE(drives->count(), 1);
}

TEST_F(ReadInTest, ReadInJoinsTheShownDirectoryAndTheSelectedName) {
    open();
    files->selectRow(fileRow(QStringLiteral("unix.txt")));
    EXPECT_EQ(fileEdit->text(), "unix.txt");
    QTest::mouseClick(child<QPushButton>(dlg.get(), "ReadIn"), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(state.ReadInPath, c.path("unix.txt"));
}

TEST_F(ReadInTest, DoubleClickOnAFileChoosesItAtOnce) {
    open();
    // The helper sends a plain click first, so the row is already selected when the double click
    // closes the dialog.
    test::doubleClickRow(files, fileRow(QStringLiteral("letter.txt")));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(state.ReadInPath, c.path("letter.txt"));
}

TEST_F(ReadInTest, AltEnterChoosesTheMaskWhenNoFileIsPicked) {
    open();
    fileEdit->setFocus();
    QTest::keyClick(fileEdit, Qt::Key_Return, Qt::AltModifier);
    EXPECT_FALSE(dlg->isVisible());
    // With no row selected the box still holds *.*, and the chooser joins it to the directory
    // without asking whether such a file exists; the note window finds that out when it opens the
    // path.
    EXPECT_EQ(state.ReadInPath, c.path("*.*"));
}

TEST_F(ReadInTest, ANewDirectoryListsItsFilesAndTheRootJoinsWithOneSeparator) {
    open();
    // Row 0 is the root, so docs stands somewhere below it and is looked up by its text.
    const int docs = [&] {
        for (int row = 0; row < dirs->model()->rowCount(); ++row) {
            if (dirs->model()->index(row, 0).data().toString() == "docs") {
                return row;
            }
        }
        return -1;
    }();
    ASSERT_GE(docs, 0);
    test::doubleClickRow(dirs, docs);
    EXPECT_EQ(pathLabel->text(), q(c.path("docs")));
    EXPECT_EQ(files->fileNames(), QStringList{"inner.txt"});

    // A row scrolled out of view has its rectangle outside the viewport, and the click would miss
    // it.
    dirs->scrollToTop();
    test::doubleClickRow(dirs, 0);  // the root
    EXPECT_EQ(pathLabel->text(), "/");
    QTest::keyClick(fileEdit, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(state.ReadInPath, "/*.*");
}

TEST_F(ReadInTest, ALongDirectoryIsShownShortenedButChosenWhole) {
    const std::string deep = c.path("a-folder-with-a-rather-long-name/and-another-one-below-it");
    std::filesystem::create_directories(deep);
    test::writeFile(deep + "/x.txt", "x");
    // Must come before open(), as the chooser starts in the current directory. It ends with the
    // test body, before the fixture removes the collection.
    test::ScopedChdir into(deep);
    open();
    auto* label = child<ElidedLabel>(dlg.get(), "PathLabel");
    // text() keeps the whole path even while the label draws a shortened one, so the shortening
    // must not reach ReadInPath.
    EXPECT_EQ(label->text(), q(deep));
    EXPECT_TRUE(label->isElided());
    files->selectRow(0);
    QTest::keyClick(files, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(state.ReadInPath, deep + "/x.txt");
}

struct QuitCase {
    const char* name;
    std::function<void(TReadIn*)> close;
};

void PrintTo(const QuitCase& k, std::ostream* os) {
    *os << k.name;
}

class ReadInQuit : public ReadInTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(ReadInQuit, DeliversNoPath) {
    open();
    // A file is picked first, so the empty path shows that quitting drops a choice already made.
    files->selectRow(0);
    GetParam().close(dlg.get());
    QTRY_VERIFY(!dlg->isVisible());
    EXPECT_EQ(state.ReadInPath, "");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ReadInQuit,
    ::testing::Values(
        QuitCase{
            "QuitButton",
            [](TReadIn* d) { QTest::mouseClick(child<QPushButton>(d, "Quit"), Qt::LeftButton); }},
        QuitCase{"AltQ", [](TReadIn* d) { QTest::keyClick(d, Qt::Key_Q, Qt::AltModifier); }},
        QuitCase{"AltQInTheFileList",
                 [](TReadIn* d) {
                     QTest::keyClick(child<QWidget>(d, "FileListBox1"), Qt::Key_Q, Qt::AltModifier);
                 }},
        QuitCase{"AltQOnceQuitHasLostItsAccelerator",
                 [](TReadIn* d) {
                     // Pressing the right button takes the accelerator off the caption without
                     // clicking Quit, which would close the dialog too early. Alt+Q then has to
                     // work without the button's own shortcut.
                     auto* quit = child<QPushButton>(d, "Quit");
                     QTest::mousePress(quit, Qt::RightButton);
                     QTest::mouseRelease(quit, Qt::RightButton);
                     ASSERT_EQ(quit->text(), "Quit");
                     QTest::keyClick(child<QWidget>(d, "FileEdit"), Qt::Key_Q, Qt::AltModifier);
                 }},
        QuitCase{"CloseBox", [](TReadIn* d) { d->close(); }}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct BuddyCase {
    Qt::Key key;
    const char* buddy;
};

class ReadInLabels : public ReadInTest, public ::testing::WithParamInterface<BuddyCase> {};

TEST_P(ReadInLabels, AltLetterFocusesTheLabelledControl) {
    open();
    // Quit is none of the four expected controls, so the focus has to move for a case to pass.
    child<QWidget>(dlg.get(), "Quit")->setFocus();
    QTest::keyClick(dlg.get(), GetParam().key, Qt::AltModifier);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), GetParam().buddy);
}

INSTANTIATE_TEST_SUITE_P(Labels, ReadInLabels,
                         ::testing::Values(BuddyCase{Qt::Key_N, "FileEdit"},
                                           BuddyCase{Qt::Key_D, "DirectoryListBox1"},
                                           BuddyCase{Qt::Key_T, "FilterComboBox1"},
                                           BuddyCase{Qt::Key_V, "DriveComboBox1"}));

// The note window's Read in a File button around the chooser.
class ReadInNoteTest : public ReadInTest {
protected:
    void SetUp() override {
        ReadInTest::SetUp();
        c.addRecord(5, "phone");
        c.write("5.dbs", "555-0142\r\n");
        // Loads the index written above into the catalogue, so it goes after addRecord and before
        // the window that uses the catalogue.
        ASSERT_EQ(StartUp(state, catalog), 0);
        state.CurrentNote = "5";
        view = std::make_unique<TViewrec>(state, catalog);
        showActive(view.get());
        memo = child<NoteEditor>(view.get(), "Memo");
    }
    // The click opens the chooser modally and returns only once it is closed, so the driver
    // holding the action must exist beforehand. By then the note window has dealt with the result,
    // and a test can check the memo at once.
    void readIn(const std::function<void(TReadIn*)>& action) {
        ModalDriver<TReadIn> driver(action);
        QTest::mouseClick(child<QPushButton>(view.get(), "ReadInButton"), Qt::LeftButton);
    }

    std::unique_ptr<TViewrec> view;
    NoteEditor* memo = nullptr;
};

TEST_F(ReadInNoteTest, AFileWithUnixLineEndsComesInWithCrLfAndMarksTheNoteChanged) {
    readIn([](TReadIn* d) {
        auto* list = child<FileListBox>(d, "FileListBox1");
        // The fixture's files pointer and fileRow() are of no use here: open() was not called, and
        // the note window makes its own chooser.
        list->selectRow(static_cast<int>(list->fileNames().indexOf("unix.txt")));
        QTest::keyClick(list, Qt::Key_Return, Qt::AltModifier);
    });
    // The old text 555-0142 is replaced, not added to, and both bare line feeds of unix.txt become
    // CR LF.
    EXPECT_EQ(memo->noteText(), "one\r\ntwo\r\n");
    EXPECT_TRUE(state.NoteModified);
    EXPECT_EQ(c.read("5.dbs"), "555-0142\r\n");  // untouched until saved
}

TEST_F(ReadInNoteTest, TheMaskChosenWithoutAFileFailsAndChangesNothing) {
    readIn([](TReadIn* d) { QTest::mouseClick(child<QPushButton>(d, "ReadIn"), Qt::LeftButton); });
    EXPECT_EQ(state.ReadInPath, c.path("*.*"));
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Cannot open file " + c.path("*.*")});
    EXPECT_EQ(memo->noteText(), "555-0142\r\n");
    EXPECT_FALSE(state.NoteModified);
}

TEST_F(ReadInNoteTest, QuitLeavesTheNoteAsItWas) {
    // A value already in place shows that Quit empties the path instead of leaving it as it was.
    state.ReadInPath = "left over";
    readIn([](TReadIn* d) {
        child<FileListBox>(d, "FileListBox1")->selectRow(0);
        QTest::keyClick(d, Qt::Key_Q, Qt::AltModifier);
    });
    EXPECT_EQ(state.ReadInPath, "");
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(memo->noteText(), "555-0142\r\n");
    EXPECT_FALSE(state.NoteModified);
}

}  // namespace
}  // namespace korvani
