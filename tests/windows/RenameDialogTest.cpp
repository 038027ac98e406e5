/*
 * Tests the rename dialog through simulated keys, clicks and focus changes. The first fixture runs
 * the dialog alone over a catalogue in memory and checks three things after each action: whether
 * it closed, its result code and the keyword left in row 0. The second starts from records on
 * disk, opens the main window on them and reaches the dialog through the Rename button or the
 * Insert key. There the catalogue in memory and the stored index are compared separately, because
 * a rename has to reach both and a cancelled or unchanged one must leave the file alone.
 */
#include "windows/RenameDialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "platform/ListBox.h"
#include "platform/ModalDriver.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/MainWindow.h"

namespace korvani {
namespace {

using test::child;
using test::ModalDriver;
using test::showActive;

// The dialog alone, renaming row 0 (apple) of a small catalogue.
class RenameDialogTest : public ::testing::Test {
protected:
    // The catalogue is filled before the dialog is built, since the dialog is made for a row that
    // must already exist.
    void SetUp() override {
        catalog.insertSorted("apple", 1, 0);
        catalog.insertSorted("mango", 2, 1);
        catalog.insertSorted("pear", 3, 2);
        dlg = std::make_unique<RenameDialog>(catalog, 0);
        showActive(dlg.get());
        edit = child<QLineEdit>(dlg.get(), "Edit1");
    }
    std::string row0() const { return std::string(catalog.keyword(0)); }

    KeyCatalog catalog;
    // Declared after the catalogue so that it is destroyed first, while the catalogue it renames
    // in still exists.
    std::unique_ptr<RenameDialog> dlg;
    // Owned by the dialog, so it is valid only as long as dlg is.
    QLineEdit* edit = nullptr;
};

// Typing replaces the name as in an empty box, yet the box says which keyword it renames.
TEST_F(RenameDialogTest, OpensWithTheKeywordAllSelectedAndTheFocusInTheBox) {
    EXPECT_EQ(dlg->windowTitle(), "Rename Keyword");
    EXPECT_EQ(edit->text(), "apple");
    EXPECT_EQ(edit->selectedText(), "apple");
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // True if the typed text should replace the keyword and the dialog should end as Accepted;
    // false means Rejected with the old keyword kept.
    bool renames;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const KeyCase& k, std::ostream* os) {
    *os << k.name;
}

class RenameDialogKeys : public RenameDialogTest, public ::testing::WithParamInterface<KeyCase> {};

// Every one of these closes the dialog; only some put the typed text in place.
TEST_P(RenameDialogKeys, CloseTheDialogRenamingOrNot) {
    // The opening text is all selected, so this yields "zebra" and not "applezebra".
    QTest::keyClicks(edit, "zebra");
    QTest::keyClick(edit, GetParam().key, GetParam().modifiers);
    // An accelerator presses its button after a moment.
    EXPECT_TRUE(test::waitFor([&] { return !dlg->isVisible(); }));
    EXPECT_EQ(row0(), GetParam().renames ? "zebra" : "apple");
    EXPECT_EQ(dlg->result(), GetParam().renames ? QDialog::Accepted : QDialog::Rejected);
    // Row 1 shows that nothing moved: had the catalogue been sorted again after the rename, "pear"
    // would be here.
    EXPECT_EQ(std::string(catalog.keyword(1)), "mango");
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits or underscores. Qt reports the main Enter key as Key_Return and the
// keypad's as Key_Enter, hence both appear.
INSTANTIATE_TEST_SUITE_P(
    Keys, RenameDialogKeys,
    ::testing::Values(KeyCase{"Enter", Qt::Key_Return, Qt::NoModifier, true},
                      KeyCase{"ShiftEnter", Qt::Key_Return, Qt::ShiftModifier, true},
                      KeyCase{"CtrlKeypadEnter", Qt::Key_Enter,
                              Qt::ControlModifier | Qt::KeypadModifier, true},
                      KeyCase{"AltO", Qt::Key_O, Qt::AltModifier, true},
                      KeyCase{"AltQ", Qt::Key_Q, Qt::AltModifier, false},
                      KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A stray Enter keeps the name; an empty one is still there for whoever clears the box.
TEST_F(RenameDialogTest, EnterAtOnceKeepsTheNameAndAClearedBoxEmptiesIt) {
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(row0(), "apple");

    // A second dialog on the same row starts with "apple" selected again, so a single Backspace
    // removes all five letters.
    RenameDialog again(catalog, 0);
    showActive(&again);
    auto* box = child<QLineEdit>(&again, "Edit1");
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(row0(), "");
}

TEST_F(RenameDialogTest, EnterOnAFocusedButtonPressesThatButton) {
    QTest::keyClicks(edit, "zebra");
    auto* quit = child<QPushButton>(dlg.get(), "Quit");
    // With "zebra" already typed, a Return that went to OK in spite of the focus would show up as
    // a changed row 0.
    quit->setFocus();
    QTest::keyClick(quit, Qt::Key_Return);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(row0(), "apple");
}

TEST_F(RenameDialogTest, TheButtonsRenameOrNot) {
    QTest::keyClicks(edit, "zebra");
    QTest::mouseClick(child<QPushButton>(dlg.get(), "Quit"), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(row0(), "apple");

    // The same dialog object is shown again without retyping; the "zebra" typed before Quit is
    // still in the box for OK to use.
    showActive(dlg.get());
    QTest::mouseClick(child<QPushButton>(dlg.get(), "OKBtn"), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(row0(), "zebra");
}

TEST_F(RenameDialogTest, AltKeysStillWorkOnceAPressedButtonHasLostItsAccelerator) {
    auto* ok = child<QPushButton>(dlg.get(), "OKBtn");
    auto* quit = child<QPushButton>(dlg.get(), "Quit");
    // A right button shows and puts back the captions without clicking.
    QTest::mousePress(ok, Qt::RightButton);
    QTest::mouseRelease(ok, Qt::RightButton);
    QTest::mousePress(quit, Qt::RightButton);
    QTest::mouseRelease(quit, Qt::RightButton);
    // A Qt button takes its accelerator from an ampersand in its caption. These plain captions
    // prove there is none left, so the Alt keys below have to work by another route; otherwise the
    // test would prove nothing.
    ASSERT_EQ(ok->text(), "OK");
    ASSERT_EQ(quit->text(), "Quit");

    // Focus and selection are set again because the mouse presses may have disturbed them, and
    // "kiwi" must replace the whole text.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "kiwi");
    QTest::keyClick(edit, Qt::Key_O, Qt::AltModifier);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(row0(), "kiwi");

    showActive(dlg.get());
    QTest::keyClick(edit, Qt::Key_Q, Qt::AltModifier);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(row0(), "kiwi");
}

TEST_F(RenameDialogTest, EveryActivationPutsTheFocusInTheBox) {
    child<QPushButton>(dlg.get(), "Quit")->setFocus();
    // Another window takes the activation away, so that showing the dialog again is a real
    // activation with Quit as the last focused widget.
    QWidget other;
    showActive(&other);
    showActive(dlg.get());
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

// The main window's Rename button around the dialog, with the index on disk.
class RenameFlowTest : public test::WindowTest {
protected:
    // Only the disk is prepared here. The window reads it in open(), which lets a test call open()
    // again to act out a restart.
    void SetUp() override {
        c.addRecord(1, "apple");
        c.addRecord(2, "mango");
        c.addRecord(3, "pear");
    }
    void open() {
        main = std::make_unique<MainWindow>(state);
        showActive(main.get());
        list = child<ListBox>(main.get(), "KeyList");
    }
    // Presses Rename with the mouse; the dialog gets the given keys typed into its box.
    void rename(const char* text, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        // The driver has to exist before the click, because the click does not return until the
        // modal dialog has closed.
        ModalDriver<RenameDialog> driver([=](RenameDialog* dlg) {
            auto* edit = child<QLineEdit>(dlg, "Edit1");
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, key, modifiers);
        });
        QTest::mouseClick(child<QPushButton>(main.get(), "RenameKey"), Qt::LeftButton);
    }
    // Reads the window's catalogue in row order; c.records() gives the stored side for comparison.
    std::vector<std::string> keywords() const {
        std::vector<std::string> out;
        for (int r = 0; r < main->catalog().count(); ++r) {
            out.emplace_back(main->catalog().keyword(r));
        }
        return out;
    }
    using Records = std::vector<std::pair<std::int32_t, std::string>>;

    std::unique_ptr<MainWindow> main;
    ListBox* list = nullptr;
};

TEST_F(RenameFlowTest, ZebraStaysAtApplesRowUntilARestart) {
    open();
    list->selectRow(0);
    rename("zebra", Qt::Key_Return);
    EXPECT_EQ(keywords(), (std::vector<std::string>{"zebra", "mango", "pear"}));
    EXPECT_EQ(list->selectedRow(), 0);
    EXPECT_EQ(c.records(), (Records{{1, "zebra"}, {2, "mango"}, {3, "pear"}}));
    EXPECT_TRUE(script.shown().empty());

    // The window goes before the state it was built on is replaced. The new state carries nothing
    // over, so the next open() depends on the disk alone, and loading sorts "zebra" to the end.
    main.reset();
    RunState again;
    state = std::move(again);
    open();
    EXPECT_EQ(keywords(), (std::vector<std::string>{"mango", "pear", "zebra"}));
}

// Insert, then a stray Enter: the index keeps its bytes and its time. Clearing the box first
// still stores an empty keyword.
TEST_F(RenameFlowTest, EnterAtOnceWritesNothingAndAClearedBoxStoresAnEmptyKeyword) {
    open();
    list->selectRow(1);
    list->setFocus();
    const std::string before = c.read("dbase.dat");
    struct stat was {};
    ASSERT_EQ(::stat(c.path("dbase.dat").c_str(), &was), 0);
    {
        // The block ends this driver before the next one is set up for the second dialog.
        ModalDriver<RenameDialog> driver([](RenameDialog* dlg) {
            QTest::keyClick(child<QLineEdit>(dlg, "Edit1"), Qt::Key_Return);
        });
        QTest::keyClick(list, Qt::Key_Insert);
    }
    struct stat now {};
    ASSERT_EQ(::stat(c.path("dbase.dat").c_str(), &now), 0);
    EXPECT_EQ(c.read("dbase.dat"), before);
    // Equal bytes alone would not reveal a rewrite of the same content, so the modification time
    // is compared down to the nanosecond.
    EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_EQ(keywords(), (std::vector<std::string>{"apple", "mango", "pear"}));

    {
        ModalDriver<RenameDialog> driver([](RenameDialog* dlg) {
            auto* edit = child<QLineEdit>(dlg, "Edit1");
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseClick(child<QPushButton>(main.get(), "RenameKey"), Qt::LeftButton);
    }
    // The empty keyword keeps row 1 and record number 2; it is neither dropped nor moved to the
    // front.
    EXPECT_EQ(keywords(), (std::vector<std::string>{"apple", "", "pear"}));
    EXPECT_EQ(c.records(), (Records{{1, "apple"}, {2, ""}, {3, "pear"}}));
}

TEST_F(RenameFlowTest, NothingIsWrittenWithoutAChange) {
    open();
    const std::string before = c.read("dbase.dat");
    list->selectRow(2);
    rename("pear", Qt::Key_Return);  // the same name
    // "plum" differs from the stored name, so only the cancelling keeps it out of the index.
    rename("plum", Qt::Key_Q, Qt::AltModifier);
    {
        ModalDriver<RenameDialog> driver([](RenameDialog* dlg) {
            QTest::keyClicks(child<QLineEdit>(dlg, "Edit1"), "plum");
            QTest::mouseClick(child<QPushButton>(dlg, "Quit"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(main.get(), "RenameKey"), Qt::LeftButton);
    }
    {
        ModalDriver<RenameDialog> driver([](RenameDialog* dlg) { dlg->close(); });  // close box
        QTest::mouseClick(child<QPushButton>(main.get(), "RenameKey"), Qt::LeftButton);
    }
    // One comparison covers all four attempts: the same name accepted, Alt+Q, the Quit button and
    // the close box.
    EXPECT_EQ(c.read("dbase.dat"), before);
    EXPECT_EQ(keywords(), (std::vector<std::string>{"apple", "mango", "pear"}));
    EXPECT_EQ(list->selectedRow(), 2);
}

TEST_F(RenameFlowTest, WithNothingSelectedNoDialogOpens) {
    open();
    // Row -1 clears the selection, leaving Rename without a row to work on.
    list->selectRow(-1);
    QTest::mouseClick(child<QPushButton>(main.get(), "RenameKey"), Qt::LeftButton);
    EXPECT_EQ(script.texts(), std::vector<std::string>{"List index out of bounds"});
    EXPECT_EQ(keywords(), (std::vector<std::string>{"apple", "mango", "pear"}));
}

}  // namespace
}  // namespace korvani
