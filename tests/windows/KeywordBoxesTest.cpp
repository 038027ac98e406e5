/*
 * Holds the keyword boxes of three windows to the same two rules: at most 255 characters, and only
 * text that fits the code page. Each test runs once per window; the case's open function builds
 * the window on the fixture's state and catalogue, and the test then finds the box by name and
 * types or pastes into it. Pastes go through the application's clipboard, so a test sets its text
 * before Ctrl+V.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>

#include "collection/StartUp.h"
#include "platform/CodePage.h"
#include "windows/Collection.h"
#include "windows/MainWindow.h"
#include "windows/NoteWindow.h"
#include "windows/RenameDialog.h"

namespace korvani {
namespace {

using test::child;
using test::showActive;

// The boxes a keyword is typed into.
struct BoxCase {
    const char* name;
    const char* box;
    // Called from the test body, after SetUp has written the index that startUp reads. The caller
    // owns the window.
    std::function<std::unique_ptr<QWidget>(RunState&, KeyCatalog&)> open;
};
void PrintTo(const BoxCase& k, std::ostream* os) {
    *os << k.name;
}

class KeywordBox : public test::WindowTest, public ::testing::WithParamInterface<BoxCase> {
protected:
    void SetUp() override {
        c.addRecord(5, "phone");
        c.write("5.dbs", "");
    }
};

TEST_P(KeywordBox, TakesNoMoreThan255CharactersTypedOrPasted) {
    const std::unique_ptr<QWidget> window = GetParam().open(state, catalog);
    showActive(window.get());
    auto* box = child<QLineEdit>(window.get(), GetParam().box);
    box->setFocus();

    // One more than the limit: the 256th t is dropped.
    QTest::keyClicks(box, QString(256, QLatin1Char('t')));
    EXPECT_EQ(box->text(), QString(255, QLatin1Char('t')));

    box->clear();
    // 302 characters are pasted, and 2 + 253 = 255 of them stay. The ab in front shows that the
    // cut is made at the end.
    QApplication::clipboard()->setText(QStringLiteral("ab") + QString(300, QLatin1Char('k')));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->text(), QStringLiteral("ab") + QString(253, QLatin1Char('k')));
    QTest::keyClick(box, Qt::Key_Z);
    EXPECT_EQ(box->text().size(), 255);
    EXPECT_TRUE(window->isVisible());
}

// A keyword's bytes go to the index as they are: each box holds its text to the code page, and
// says so when a paste lost characters.
TEST_P(KeywordBox, APasteIsHeldToTheCodePageAndSaysWhatItReplaced) {
    const std::unique_ptr<QWidget> window = GetParam().open(state, catalog);
    showActive(window.get());
    auto* box = child<QLineEdit>(window.get(), GetParam().box);
    box->clear();
    box->setFocus();

    // Eight characters: é has a place in the code page as the byte E9, while the ligature and the
    // arrow are replaced by two characters each, so the box ends up with ten.
    QApplication::clipboard()->setText(QString::fromUtf8("caf\xC3\xA9 \xEF\xAC\x81 \xE2\x86\x92"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(CodePage::fromQString(box->text()), "caf\xE9 fi ->");
    // The message may come after the key event has returned, so events are run until it is there.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !script.texts().empty(); }));
    EXPECT_EQ(script.texts(),
              std::vector<std::string>{"Some characters cannot be kept in a keyword and were "
                                       "replaced:\nﬁ became fi\n→ became ->"});
}

INSTANTIATE_TEST_SUITE_P(
    Windows, KeywordBox,
    ::testing::Values(BoxCase{"MainWindow", "Keyword",
                              [](RunState& state, KeyCatalog&) -> std::unique_ptr<QWidget> {
                                  return std::make_unique<MainWindow>(state);
                              }},
                      BoxCase{"NoteWindow", "Keyword",
                              [](RunState& state, KeyCatalog& catalog) -> std::unique_ptr<QWidget> {
                                  startUp(state, catalog);
                                  return std::make_unique<NoteWindow>(state, catalog, "5");
                              }},
                      BoxCase{"RenameDialog", "Edit1",
                              [](RunState& state, KeyCatalog& catalog) -> std::unique_ptr<QWidget> {
                                  // Entry 0 below is phone, the only record, so the catalogue has
                                  // to be loaded first.
                                  startUp(state, catalog);
                                  return std::make_unique<RenameDialog>(catalog, 0);
                              }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korvani
