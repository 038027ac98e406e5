#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "collection/StartUp.h"
#include "platform/FindDialog.h"
#include "platform/ListBox.h"
#include "platform/NoteEditor.h"
#include "platform/TextPrinter.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/MainWindow.h"
#include "windows/NoteWindow.h"

namespace korvani {
namespace {

using test::child;
using test::showActive;

// The keys of other desktop programs, in the note window: note 5 with phone and smith.
class NoteWindowKeys : public test::WindowTest {
protected:
    void SetUp() override {
        c.addRecord(5, "phone");
        c.addRecord(5, "smith");
        c.write("5.dbs", "John 555-0142\r\n");
        ASSERT_EQ(startUp(state, catalog), 0);
        view = std::make_unique<NoteWindow>(state, catalog, std::string(1, '5'));
        showActive(view.get());
        memo = child<NoteEditor>(view.get(), "Memo");
        keyword = child<QLineEdit>(view.get(), "Keyword");
        list = child<ListBox>(view.get(), "KeyWordList");
    }
    void TearDown() override { TextPrinter::setChooser(nullptr); }

    // Typing starts after the note's final line break, so "a" turns "John 555-0142\r\n" into "John
    // 555-0142\r\na".
    void typeInMemo(const char* text) {
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, text);
    }
    QStringList captions() const {
        QStringList out;
        for (const char* name : {"FindButton", "ReadInButton", "Save", "PrintButton", "Quit"}) {
            out << child<QPushButton>(view.get(), name)->text();
        }
        return out;
    }

    std::unique_ptr<NoteWindow> view;
    NoteEditor* memo = nullptr;
    QLineEdit* keyword = nullptr;
    ListBox* list = nullptr;
};

// Also once a mouse press on Save has taken its Alt+S away.
TEST_F(NoteWindowKeys, CtrlSSavesAsTheSaveButtonDoes) {
    typeInMemo("a");
    QTest::keyClick(memo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Data Saved"});
    EXPECT_EQ(c.read("5.dbs"), "John 555-0142\r\na");
    EXPECT_FALSE(view->note().modified());

    auto* save = child<QPushButton>(view.get(), "Save");
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(save->text(), "Save");
    EXPECT_EQ(script.texts().size(), 2u);
    script.clear();
    typeInMemo("b");
    keyword->setFocus();
    QTest::keyClick(keyword, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Data Saved"});
    EXPECT_EQ(c.read("5.dbs"), "John 555-0142\r\nab");
    EXPECT_EQ(keyword->text(), "");
}

TEST_F(NoteWindowKeys, CtrlFOpensFindText) {
    keyword->setFocus();
    QTest::keyClick(keyword, Qt::Key_F, Qt::ControlModifier);
    auto* find = view->findChild<FindDialog*>();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_EQ(keyword->text(), "");
}

TEST_F(NoteWindowKeys, CtrlPPrints) {
    const std::string pdf = c.path("out.pdf");
    // Stands in for the print dialog: it directs the printer to a PDF file and returns true to go
    // ahead. The path is captured by value, so the callback doesn't depend on this test's local.
    TextPrinter::setChooser([pdf](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    });
    QTest::keyClick(memo, Qt::Key_P, Qt::ControlModifier);
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test for the PDF signature.
    EXPECT_EQ(c.read("out.pdf").rfind("%PDF", 0), 0u);
    EXPECT_EQ(memo->noteText(), "John 555-0142\r\n");
    EXPECT_TRUE(script.shown().empty());
}

// The keyword list is passed by Tab; Alt+L reaches it from anywhere, and the keyboard can then
// pick a line there.
TEST_F(NoteWindowKeys, AltLGoesToTheKeywordList) {
    const QStringList before = captions();
    for (QWidget* from : {static_cast<QWidget*>(memo), static_cast<QWidget*>(keyword)}) {
        from->setFocus();
        QTest::keyClick(from, Qt::Key_L, Qt::AltModifier);
        EXPECT_TRUE(list->hasFocus()) << from->objectName().toStdString();
    }
    QTest::keyClick(list, Qt::Key_End);
    // Note 5 has two keywords, phone and smith, so End lands on row 1.
    EXPECT_EQ(list->selectedRow(), 1);
    EXPECT_EQ(memo->noteText(), "John 555-0142\r\n");
    EXPECT_EQ(keyword->text(), "");
    EXPECT_EQ(captions(), before);
}

// Escape and Ctrl+W close the note window as Alt+Q does, asking to save the changes; the
// question takes no answer from Escape, which would throw them away.
struct CloseKey {
    const char* name;
    const char* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
void PrintTo(const CloseKey& k, std::ostream* os) {
    *os << k.name;
}

class NoteWindowCloseKeys : public NoteWindowKeys,
                            public ::testing::WithParamInterface<CloseKey> {};

TEST_P(NoteWindowCloseKeys, CloseAsQuitDoes) {
    const CloseKey& k = GetParam();
    typeInMemo("a");
    auto* focus = child<QWidget>(view.get(), k.focus);
    focus->setFocus();
    ASSERT_TRUE(focus->hasFocus());
    script.answer(true);
    QTest::keyClick(focus, k.key, k.modifiers);
    ASSERT_TRUE(test::waitFor([&] { return !view->isVisible(); }));
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Save Changes ?"});
    EXPECT_EQ(script.shown()[0].style.escape, EscapeAnswer::None);
    EXPECT_EQ(c.read("5.dbs"), "John 555-0142\r\na");
    EXPECT_EQ(keyword->text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NoteWindowCloseKeys,
    ::testing::Values(CloseKey{"AltQ", "Memo", Qt::Key_Q, Qt::AltModifier},
                      CloseKey{"EscapeInTheEditor", "Memo", Qt::Key_Escape, {}},
                      CloseKey{"EscapeInTheKeywordBox", "Keyword", Qt::Key_Escape, {}},
                      CloseKey{"EscapeInTheKeywordList", "KeyWordList", Qt::Key_Escape, {}},
                      CloseKey{"CtrlWInTheEditor", "Memo", Qt::Key_W, Qt::ControlModifier},
                      CloseKey{"CtrlWInTheKeywordBox", "Keyword", Qt::Key_W, Qt::ControlModifier}),
    [](const auto& p) { return std::string(p.param.name); });

// Alt+K moves the focus at once, so the keys typed right after it go to the keyword box.
TEST_F(NoteWindowKeys, AltKTakesTheNextKeys) {
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_K, Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), "fax");
    EXPECT_EQ(keyword->text(), "fax");
    EXPECT_EQ(memo->noteText(), "John 555-0142\r\n");
    QTest::qWait(300);  // the button's own click, were it still to come, moves nothing
    EXPECT_TRUE(keyword->hasFocus());
    EXPECT_TRUE(script.shown().empty());
}

// Ctrl+Q ends the program as Quit does, wherever the focus is in the main window.
class MainWindowCtrlQ : public test::WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { c.addRecord(5, "phone"); }
};

TEST_P(MainWindowCtrlQ, Quits) {
    MainWindow main(state);
    showActive(&main);
    auto* focus = child<QWidget>(&main, GetParam());
    focus->setFocus();
    // Only a quit asked for ends the loop here, not the window's closing.
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer press;
    press.setSingleShot(true);
    QObject::connect(&press, &QTimer::timeout,
                     [focus] { QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier); });
    press.start(0);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(5000);
    EXPECT_EQ(QApplication::exec(), 0) << "the program did not quit";
    QApplication::setQuitOnLastWindowClosed(true);
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(child<QLineEdit>(&main, "Keyword")->text(), "");
}

// Each value serves both as the object name to look up and as the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Focus, MainWindowCtrlQ, ::testing::Values("Keyword", "KeyList"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
}  // namespace korvani
