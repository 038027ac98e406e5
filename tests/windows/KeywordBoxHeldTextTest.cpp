/*
 * Pastes the same mixed text into the keyword box of three windows and checks both the text kept
 * and the message listing what was replaced. Each WindowCase carries a function that opens its
 * window, so one test body covers them all; the fixture first writes an index with one keyword and
 * an empty note for it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>

#include "catalogue/StartUp.h"
#include "platform/CodePage.h"
#include "windows/Collection.h"
#include "windows/Rename.h"
#include "windows/View.h"
#include "windows/korvani.h"

namespace korvani {
namespace {

using test::child;
using test::showActive;

// A keyword's bytes go to the index as they are: each box a keyword is typed into holds its
// text to the code page, and says so when a paste lost characters.
struct WindowCase {
    const char* name;
    const char* box;
    std::function<std::unique_ptr<QWidget>(RunState&, KeyCatalog&)> open;
};
// gtest finds this by argument lookup and prints the name in failures, rather than a dump of the
// struct's bytes.
void PrintTo(const WindowCase& k, std::ostream* os) {
    *os << k.name;
}

class KeywordBoxHeld : public test::WindowTest, public ::testing::WithParamInterface<WindowCase> {
protected:
    void SetUp() override {
        c.addRecord(5, "phone");
        c.write("5.dbs", "");
    }
};

TEST_P(KeywordBoxHeld, APasteIsHeldToTheCodePageAndSaysWhatItReplaced) {
    const std::unique_ptr<QWidget> window = GetParam().open(state, catalog);
    showActive(window.get());
    auto* box = child<QLineEdit>(window.get(), GetParam().box);
    box->clear();
    box->setFocus();

    // The UTF-8 bytes spell "café", then U+FB01 (the fi ligature) and U+2192 (a right arrow). The
    // first has a code page byte, E9, and stays; the others become "fi" and "->", so only those
    // two appear in the message.
    QApplication::clipboard()->setText(QString::fromUtf8("caf\xC3\xA9 \xEF\xAC\x81 \xE2\x86\x92"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(CodePage::fromQString(box->text()), "caf\xE9 fi ->");
    // The message may arrive after the key event has returned, so events are processed until
    // script has one.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !script.texts().empty(); }));
    EXPECT_EQ(script.texts(), std::vector<std::string>{"Some characters cannot be kept in a note "
                                                       "and were replaced: U+FB01 U+2192"});
}

INSTANTIATE_TEST_SUITE_P(
    Windows, KeywordBoxHeld,
    ::testing::Values(
        WindowCase{"MainWindow", "Keyword",
                   [](RunState& state, KeyCatalog&) -> std::unique_ptr<QWidget> {
                       return std::make_unique<TMainForm>(state);
                   }},
        WindowCase{"NoteWindow", "Keyword",
                   [](RunState& state, KeyCatalog& catalog) -> std::unique_ptr<QWidget> {
                       // StartUp comes first, so that the view opens on a filled catalogue.
                       StartUp(state, catalog);
                       state.CurrentNote = "5";
                       return std::make_unique<TViewrec>(state, catalog);
                   }},
        WindowCase{"RenameDialog", "Edit1",
                   [](RunState& state, KeyCatalog& catalog) -> std::unique_ptr<QWidget> {
                       StartUp(state, catalog);
                       // Row 0 is phone, the only record in the index.
                       return std::make_unique<TrenameDlg>(catalog, 0);
                   }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korvani
