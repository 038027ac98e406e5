#include "windows/SearchWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "collection/StartUp.h"
#include "platform/FindDialog.h"
#include "platform/ListBox.h"
#include "platform/ModalDriver.h"
#include "platform/NoteEditor.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/MainWindow.h"
#include "windows/NoteWindow.h"

namespace korvani {
namespace {

using test::child;
using test::ModalDriver;
using test::showActive;

// phone's note mentions xmas; xmasJohn and xmasSusan begin with it; apple has neither. Note 5
// is reached by john and smith, and mentions Maxwell.
class SearchWindowTest : public test::WindowTest {
protected:
    void SetUp() override {
        c.addRecord(1, "phone");
        c.addRecord(2, "xmasJohn");
        c.addRecord(3, "xmasSusan");
        c.addRecord(4, "apple");
        c.addRecord(5, "smith");
        c.addRecord(5, "john");
        c.write("1.dbs", "call Susan about the xmas party");
        c.write("2.dbs", "");
        c.write("3.dbs", "");
        c.write("4.dbs", "red and green");
        c.write("5.dbs", "John Maxwell\r\n555-0142");
    }

    void open() {
        ASSERT_EQ(startUp(state, catalog), 0);
        form = std::make_unique<SearchWindow>(state, catalog);
        showActive(form.get());
        word = child<QLineEdit>(form.get(), "SearchWord");
        results = child<ListBox>(form.get(), "ResultsList");
    }

    void search(const char* text) {
        word->setFocus();
        QTest::keyClicks(word, text);
        QTest::keyClick(word, Qt::Key_Return);
    }

    QStringList rows() const { return test::rowsOf(results); }

    std::unique_ptr<SearchWindow> form;
    QLineEdit* word = nullptr;
    ListBox* results = nullptr;
};

TEST_F(SearchWindowTest, OpensEmptyWithItsCaption) {
    open();
    EXPECT_EQ(form->windowTitle(), "Search Results");
    EXPECT_EQ(word->text(), "");
    EXPECT_EQ(results->model()->rowCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), word);
}

// A fresh window for each use: the results of the last one go with it.
TEST_F(SearchWindowTest, TheResultsGoWithTheWindow) {
    open();
    search("xmas");
    const QPointer<QAbstractItemModel> model = results->model();
    ASSERT_EQ(model->rowCount(), 3);
    form.reset();
    EXPECT_TRUE(model.isNull());
}

TEST_F(SearchWindowTest, EnterInTheBoxListsHitsByKeywordAndSelectsTheFirst) {
    open();
    search("xmas");
    EXPECT_EQ(rows(), (QStringList{"phone", "xmasJohn", "xmasSusan"}));
    EXPECT_EQ(results->selectedRow(), 0);
    EXPECT_EQ(form->hiddenFile(0), 1);
    EXPECT_EQ(form->hiddenFile(1), 2);
    EXPECT_EQ(form->hiddenFile(2), 3);
    EXPECT_EQ(word->text(), "xmas");  // the Enter went no further than the window
}

TEST_F(SearchWindowTest, DownInTheBoxGoesToTheResults) {
    open();
    search("xmas");
    QTest::keyClick(word, Qt::Key_Down);
    EXPECT_TRUE(results->hasFocus());
    EXPECT_EQ(results->selectedRow(), 0);
    QTest::keyClick(results, Qt::Key_Down);
    EXPECT_EQ(results->selectedRow(), 1);
    EXPECT_EQ(word->text(), "xmas");
}

TEST_F(SearchWindowTest, EnterInTheListOpensTheSelectedHitOverTheSearchWindow) {
    open();
    search("xmas");
    results->setFocus();

    std::string shown;
    std::string opened;
    QWidget* parent = nullptr;
    {
        ModalDriver<NoteWindow> driver([&](NoteWindow* view) {
            opened = view->note().number();
            shown = child<NoteEditor>(view, "Memo")->noteText();
            parent = view->parentWidget();
            // A keyword added in the note window does not show in the results afterwards.
            auto* keyword = child<QLineEdit>(view, "Keyword");
            keyword->setFocus();
            QTest::keyClicks(keyword, "xmasNew");
            QTest::keyClick(keyword, Qt::Key_Return);
            view->close();
        });
        QTest::keyClick(results, Qt::Key_Return);
    }
    EXPECT_EQ(opened, "1");
    EXPECT_EQ(shown, "call Susan about the xmas party");
    EXPECT_EQ(parent, form.get());
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(catalog.rowOfPosition(6), -1);  // the new keyword's record came after the others
    EXPECT_EQ(rows(), (QStringList{"phone", "xmasJohn", "xmasSusan"}));
}

// The word searched for is marked wherever it occurs, the first one scrolled into view, while
// the caret stays at the top and nothing is selected; the marks follow edits.
TEST_F(SearchWindowTest, TheOpenedNoteMarksTheSearchedTextAndFindStartsWithIt) {
    std::string text;
    for (int line = 0; line < 200; ++line) {
        text += "line\r\n";
    }
    text += "a xmas and Xmas, xmas";  // 1200: the first at 1202, the other at 1217
    c.write("1.dbs", text);
    open();
    search("xmas");
    results->setFocus();

    std::vector<std::pair<int, int>> marks, afterTyping;
    QColor colour;
    QColor highlight;
    bool firstVisible = false;
    int caret = -1;
    bool selected = true;
    QString findText;
    qsizetype foundAt = -1;
    {
        ModalDriver<NoteWindow> driver([&](NoteWindow* view) {
            auto* memo = child<NoteEditor>(view, "Memo");
            for (const auto& mark : memo->extraSelections()) {
                marks.emplace_back(mark.cursor.selectionStart(), mark.cursor.selectionEnd());
                colour = mark.format.background().color();
            }
            highlight = memo->palette().color(QPalette::Highlight);
            QTextCursor first(memo->document());
            first.setPosition(1002);
            firstVisible = memo->viewport()->rect().contains(memo->cursorRect(first).center());
            caret = memo->textCursor().position();
            selected = memo->textCursor().hasSelection();

            QTest::mouseClick(child<QPushButton>(view, "FindButton"), Qt::LeftButton);
            auto* find = view->findChild<FindDialog*>();
            findText = find->text();
            QTest::mouseClick(child<QPushButton>(find, "FindNext"), Qt::LeftButton);
            foundAt = memo->selectionStart();

            // Typing into the first occurrence takes its mark away; the rest keep theirs.
            QTest::keyClick(memo, Qt::Key_Right);
            QTest::keyClick(memo, Qt::Key_Left);
            QTest::keyClick(memo, Qt::Key_Left);
            QTest::keyClicks(memo, "-");
            for (const auto& mark : memo->extraSelections()) {
                afterTyping.emplace_back(mark.cursor.selectionStart(), mark.cursor.selectionEnd());
            }
            EXPECT_EQ(memo->noteText().substr(1200), "a xm-as and Xmas, xmas");
            script.answer(false);
            view->close();
        });
        QTest::keyClick(results, Qt::Key_Return);
    }
    // The editor counts a line break as one.
    EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{1002, 1006}, {1017, 1021}}));
    EXPECT_EQ(colour.rgb(), highlight.rgb());
    EXPECT_LT(colour.alpha(), 255);
    EXPECT_GT(colour.alpha(), 0);
    EXPECT_TRUE(firstVisible);
    EXPECT_EQ(caret, 0);
    EXPECT_FALSE(selected);
    EXPECT_EQ(findText, "xmas");
    EXPECT_EQ(foundAt, 1202);
    EXPECT_EQ(afterTyping, (std::vector<std::pair<int, int>>{{1018, 1022}}));
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Save Changes ?"});
}

// A note whose every keyword went (No to deleting the note) is on disk but in no list: once
// the main window has listed the folder, the search lists it after the keywords, opens it, and
// its window's keyword box files it again.
TEST_F(SearchWindowTest, ANoteNoKeywordPointsToIsListedOpenedAndFiledAgain) {
    c.write("7.dbs", "party list for nobody");
    MainWindow main(state);
    showActive(&main);
    ASSERT_TRUE(test::waitFor([&] { return main.catalog().cache().unfiledNotes.count(7) == 1; }));
    form = std::make_unique<SearchWindow>(state, main.catalog());
    showActive(form.get());
    word = child<QLineEdit>(form.get(), "SearchWord");
    results = child<ListBox>(form.get(), "ResultsList");

    search("party");
    ASSERT_EQ(rows(), (QStringList{"phone", "(no keyword) 7.dbs"}));
    EXPECT_EQ(form->hiddenFile(1), 7);
    word->clear();
    search("nobody");
    ASSERT_EQ(rows(), QStringList{"(no keyword) 7.dbs"});

    std::string shown;
    std::string openedBy = "?";
    {
        ModalDriver<NoteWindow> driver([&](NoteWindow* view) {
            shown = child<NoteEditor>(view, "Memo")->noteText();
            openedBy = view->note().openedBy();
            auto* keyword = child<QLineEdit>(view, "Keyword");
            keyword->setFocus();
            QTest::keyClicks(keyword, "nobody");
            QTest::keyClick(keyword, Qt::Key_Return);
            view->close();
        });
        results->setFocus();
        QTest::keyClick(results, Qt::Key_Return);
    }
    EXPECT_EQ(shown, "party list for nobody");
    EXPECT_EQ(openedBy, "");  // the label names no keyword
    EXPECT_EQ(c.records().back(), (std::pair<std::int32_t, std::string>{7, "nobody"}));
    EXPECT_EQ(main.catalog().cache().unfiledNotes.count(7), 0u);
    word->clear();
    search("nobody");
    EXPECT_EQ(rows(), QStringList{"nobody"});
}

TEST_F(SearchWindowTest, ANoteReachedByTwoKeywordsIsListedUnderEach) {
    open();
    search("Maxwell");
    EXPECT_EQ(rows(), (QStringList{"john", "smith"}));
    EXPECT_EQ(form->hiddenFile(0), 5);
    EXPECT_EQ(form->hiddenFile(1), 5);

    std::string opened;
    std::string openedBy;
    {
        ModalDriver<NoteWindow> driver([&](NoteWindow* view) {
            opened = view->note().number();
            openedBy = view->note().openedBy();
            view->close();
        });
        test::doubleClickRow(results, 1);
    }
    EXPECT_EQ(opened, "5");
    EXPECT_EQ(openedBy, "smith");  // the keyword of the row, which its recovery copy names
}

TEST_F(SearchWindowTest, AnEmptySearchListsNothingAndOpeningThenFails) {
    open();
    QTest::mouseClick(child<QPushButton>(form.get(), "go"), Qt::LeftButton);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(results->selectedRow(), -1);

    // A note window that came up would wait for good: closed here, and counted.
    bool noteOpened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* view = qobject_cast<NoteWindow*>(QApplication::activeModalWidget())) {
            noteOpened = true;
            view->close();
        }
    });
    watch.start(10);
    results->setFocus();
    QTest::keyClick(results, Qt::Key_Return);
    EXPECT_EQ(script.texts(), std::vector<std::string>{"List index out of bounds"});
    EXPECT_FALSE(noteOpened);
}

TEST_F(SearchWindowTest, ASearchStopsAtAMissingNoteAndKeepsTheHitsBeforeIt) {
    // Catalogue order: apple, john, phone, smith, xmasJohn, xmasSusan; phone's note is gone.
    std::remove(c.path("1.dbs").c_str());
    c.write("4.dbs", "an xmas apple");
    open();
    search("xmas");
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Cannot open file " + c.path("1.dbs")});
    EXPECT_EQ(script.shown().at(0).kind, MessageKind::Error);
    EXPECT_EQ(rows(), QStringList{"apple"});
    EXPECT_EQ(results->selectedRow(), 0);
}

// Reads slowly, so a search lasts long enough for the window to take events meanwhile.
class SlowFs : public FileOps {
public:
    std::atomic<int> opens{0};
    int open(const char* path, int flags, mode_t mode) override {
        ++opens;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        return FileOps::open(path, flags, mode);
    }
};

TEST_F(SearchWindowTest, ALongSearchKeepsTheWindowLiveButRunsOnceAndClosesOnlyAfterIt) {
    for (int i = 0; i < 60; ++i) {
        c.addRecord(100 + i, "note" + std::to_string(i));
        c.write(std::to_string(100 + i) + ".dbs", "nothing here");
    }
    SlowFs slow;
    state.fs = &slow;
    open();
    auto* go = child<QPushButton>(form.get(), "go");
    word->setText(QStringLiteral("Maxwell"));
    slow.opens = 0;
    go->click();
    const int readsOfOneSearch = slow.opens.exchange(0);
    ASSERT_GT(readsOfOneSearch, 60);

    bool sawSearch = false;
    bool busy = false;
    QTimer::singleShot(0, form.get(), [&] {
        sawSearch = form->searching();
        busy = QApplication::overrideCursor() != nullptr &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        go->click();    // a second search is refused while one runs
        form->close();  // and a close waits for its end
    });
    go->click();

    EXPECT_TRUE(sawSearch);
    EXPECT_TRUE(busy);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(slow.opens.load(), readsOfOneSearch);
    EXPECT_EQ(rows(), (QStringList{"john", "smith"}));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(SearchWindowTest, GlobalSearchOpensAFreshWindowOverTheMainWindowEachTime) {
    MainWindow main(state);
    showActive(&main);
    auto* button = child<QPushButton>(&main, "GlobSrch");
    for (int use = 0; use < 2; ++use) {
        ModalDriver<SearchWindow> driver([&](SearchWindow* f) {
            EXPECT_TRUE(main.isVisible());
            EXPECT_EQ(f->parentWidget(), &main);
            auto* box = child<QLineEdit>(f, "SearchWord");
            EXPECT_EQ(box->text(), "");
            EXPECT_EQ(child<ListBox>(f, "ResultsList")->model()->rowCount(), 0);
            QTest::keyClicks(box, "xmas");
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClick(f, Qt::Key_Q, Qt::AltModifier);
        });
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_TRUE(main.isVisible());
}

}  // namespace
}  // namespace korvani
