#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "collection/StartUp.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/MainWindow.h"
#include "windows/NoteWindow.h"
#include "windows/ReadInChooser.h"
#include "windows/RenameDialog.h"
#include "windows/SearchWindow.h"

namespace korvani {
namespace {

using test::child;
using test::showActive;

// What a screen reader is told of one control: its role, the name it speaks and the label it
// is labelled by (by the label's object name).
struct Told {
    QAccessible::Role role;
    QString name;
    QString label;
};

using Tree = std::map<QString, Told>;  // by the control's object name

QString labelOf(QAccessibleInterface* control) {
    const auto labels = control->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->object()->objectName();
}

// A window's children as assistive technology walks them: from the window's interface down.
Tree childrenOf(QWidget* window) {
    Tree out;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* c = iface->child(i);
        out[c->object()->objectName()] = {c->role(), c->text(QAccessible::Name), labelOf(c)};
    }
    return out;
}

// What a control should tell. A combo box on Linux speaks its value as its name and tells its
// label through the relation; its name is then null. Qt tells no relation for a list.
struct Expected {
    QAccessible::Role role;
    const char* name;
    const char* labelledBy = nullptr;  // when given
};

struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>(RunState&, KeyCatalog&)> make;
    QAccessible::Role role;
    const char* title;
    std::map<QString, Expected> controls;
};
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class AccessibleTree : public test::WindowTest, public ::testing::WithParamInterface<WindowCase> {
protected:
    void SetUp() override {
        QAccessible::setActive(true);  // as when a screen reader listens
        c.addRecord(5, "phone");
        c.write("5.dbs", "John 555-0142\r\n");
    }
    void TearDown() override { QAccessible::setActive(false); }
};

TEST_P(AccessibleTree, EveryControlHasARoleAndTheNameOfItsLabel) {
    const WindowCase& k = GetParam();
    const std::unique_ptr<QWidget> window = k.make(state, catalog);
    showActive(window.get());

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window.get());
    EXPECT_EQ(iface->role(), k.role);
    EXPECT_EQ(iface->text(QAccessible::Name), k.title);
    const Tree tree = childrenOf(window.get());
    for (const auto& [name, expected] : k.controls) {
        const auto it = tree.find(name);
        ASSERT_NE(it, tree.end()) << name.toStdString() << " is not in the tree";
        EXPECT_EQ(it->second.role, expected.role) << name.toStdString();
        if (expected.name != nullptr) {
            EXPECT_EQ(it->second.name, expected.name) << name.toStdString();
        }
        if (expected.labelledBy != nullptr) {
            EXPECT_EQ(it->second.label, expected.labelledBy) << name.toStdString();
        }
    }
    // Nothing nameless, no filler: a screen reader has something to say for each.
    for (const auto& [name, told] : tree) {
        EXPECT_FALSE(told.name.isEmpty()) << name.toStdString();
        EXPECT_NE(told.role, QAccessible::Client) << name.toStdString();
    }
    EXPECT_EQ(tree.count(QStringLiteral("Shape1")), 0u);  // only for the look
}

template <typename W>
std::unique_ptr<QWidget> made(W* w) {
    return std::unique_ptr<QWidget>(w);
}
// The catalogue loaded, as the main window leaves it for the other windows.
KeyCatalog& started(RunState& s, KeyCatalog& k) {
    EXPECT_EQ(startUp(s, k), 0);
    return k;
}

constexpr auto Edit = QAccessible::EditableText;
constexpr auto List = QAccessible::List;
constexpr auto Button = QAccessible::Button;
constexpr auto Combo = QAccessible::ComboBox;
constexpr auto Label = QAccessible::StaticText;

INSTANTIATE_TEST_SUITE_P(
    Windows, AccessibleTree,
    ::testing::Values(
        WindowCase{"Main",
                   [](RunState& s, KeyCatalog&) { return made(new MainWindow(s)); },
                   QAccessible::Window,
                   "Korvani 1.1",
                   {{"Inst1", {Label, "Keyword"}},
                    {"Keyword", {Edit, "Keyword", "Inst1"}},
                    {"KeyList", {List, "Keyword List"}},
                    {"CreateNew", {Button, "Create New"}},
                    {"DelKey", {Button, "Delete"}},
                    {"RenameKey", {Button, "Rename"}},
                    {"GlobSrch", {Button, "Global Search"}},
                    {"Quit", {Button, "Quit"}}}},
        WindowCase{
            "Note",
            [](RunState& s, KeyCatalog& k) { return made(new NoteWindow(s, started(s, k), "5")); },
            QAccessible::Dialog,
            "View Note",
            {{"Memo", {Edit, "Note text"}},
             {"Keyword", {Edit, "Add a new Keyword to above:", "AddKeywordText"}},
             {"KeyWordList", {List, "Keyword List"}},
             {"FindButton", {Button, "Find Text"}},
             {"ReadInButton", {Button, "Read in a File"}},
             {"Save", {Button, "Save"}},
             {"PrintButton", {Button, "Print / FAX"}},
             {"Quit", {Button, "Quit"}}}},
        WindowCase{
            "Search",
            [](RunState& s, KeyCatalog& k) { return made(new SearchWindow(s, started(s, k))); },
            QAccessible::Dialog,
            "Search Results",
            {{"SearchWord", {Edit, "Search for:", "Inst1"}},
             {"ResultsList", {List, "Results: (Listed by associated keyword)"}},
             {"go", {Button, "GO!"}},
             {"Quit", {Button, "Quit"}}}},
        WindowCase{
            "Rename",
            [](RunState& s, KeyCatalog& k) { return made(new RenameDialog(started(s, k), 0)); },
            QAccessible::Dialog,
            "Rename Keyword",
            {{"Edit1", {Edit, "Enter new keyword:", "Label1"}},
             {"OKBtn", {Button, "OK"}},
             {"Quit", {Button, "Quit"}}}},
        WindowCase{"ReadIn",
                   [](RunState& s, KeyCatalog&) { return made(new ReadInChooser(s)); },
                   QAccessible::Dialog,
                   "Read in Text File",
                   {{"FileEdit", {Edit, "File Name:", "Label2"}},
                    {"FileListBox1", {List, "Files"}},
                    {"DirectoryListBox1", {List, "Directory:"}},
                    {"FilterComboBox1", {Combo, nullptr, "Label1"}},
                    {"DriveComboBox1", {Combo, nullptr, "Label4"}},
                    {"ReadIn", {Button, "Read In"}},
                    {"Quit", {Button, "Quit"}}}}),
    [](const auto& p) { return std::string(p.param.name); });

// The button behind the editor is there for Alt+K alone: a screen reader never finds it, and
// the key still takes the focus to the keyword box.
TEST_F(AccessibleTree, TheHiddenButtonIsLeftOutAndAltKStillGoesToTheKeywordBox) {
    ASSERT_EQ(startUp(state, catalog), 0);
    NoteWindow view(state, catalog, "5");
    showActive(&view);
    auto* bogus = child<QPushButton>(&view, "BogusButton1");
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&view);
    EXPECT_EQ(childrenOf(&view).count(QStringLiteral("BogusButton1")), 0u);
    EXPECT_EQ(window->indexOfChild(QAccessible::queryAccessibleInterface(bogus)), -1);
    for (int i = 0; i < window->childCount(); ++i) {
        EXPECT_EQ(window->indexOfChild(window->child(i)), i);
    }

    // Naming the keyword box after its label gives the label no Alt letter of its own.
    auto* memo = child<QWidget>(&view, "Memo");
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(memo->hasFocus());
    QTest::keyClick(memo, Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(test::waitFor([&] { return child<QLineEdit>(&view, "Keyword")->hasFocus(); }));
}

}  // namespace
}  // namespace korvani
