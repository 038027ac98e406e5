// The main window when another program changed the index under it.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <functional>
#include <optional>

#include "collection/KeywordOperations.h"
#include "platform/ListBox.h"
#include "support/ChildProcess.h"
#include "support/IndexRecords.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/MainWindow.h"

namespace korvani {
namespace {

using test::child;
using test::recordBytes;
using test::showActive;

class MainWindowReload : public test::WindowTest {
protected:
    void SetUp() override {
        c.addRecord(5, "phone");
        c.addRecord(6, "photo");
        c.write("5.dbs", "");
        c.write("6.dbs", "");
        main = std::make_unique<MainWindow>(state);
        showActive(main.get());
        list = child<ListBox>(main.get(), "KeyList");
        list->selectRow(1);  // photo
    }

    // Another program writes a new index and renames it into place.
    void replaceIndex(const std::string& bytes) {
        // The rename runs in a child process and swaps the finished file in as one step, so the
        // window can't read a half-written index. The child's result is that of rename, 0 on
        // success.
        const std::string path = c.path("dbase.dat");
        ASSERT_EQ(test::inChild([&] {
                      c.write("dbase.dat.new", bytes);
                      return std::rename((path + ".new").c_str(), path.c_str());
                  }),
                  0);
    }
    QStringList shown() const { return test::rowsOf(list); }
    // Looks up the selected list row in the window's own catalogue, so the name is right only
    // while the list and the catalogue agree row by row.
    std::string selected() const {
        const int row = list->selectedRow();
        return row < 0 ? "(none)" : std::string(main->catalog().keyword(row));
    }

    std::unique_ptr<MainWindow> main;
    ListBox* list = nullptr;
};

TEST_F(MainWindowReload, ComingBackToTheWindowShowsTheNewIndexQuietly) {
    QWidget elsewhere;
    // Takes activation away from the main window, so that showing it again below is a real return
    // to it.
    showActive(&elsewhere);
    replaceIndex(recordBytes(7, "alpha") + recordBytes(6, "photo"));
    showActive(main.get());
    EXPECT_TRUE(test::waitFor([&] {
        return shown() == QStringList({"alpha", "photo"});
    })) << shown().join(",").toStdString();
    EXPECT_EQ(selected(), "photo");  // the same keyword, at its new row
    EXPECT_TRUE(script.shown().empty());
}

// The other program added the very keyword: nothing is written, and the user hears why.
TEST_F(MainWindowReload, ACreateNewOfAKeywordAddedElsewhereReloadsAndSaysSo) {
    replaceIndex(recordBytes(7, "alpha") + recordBytes(5, "phone"));
    auto* keyword = child<QLineEdit>(main.get(), "Keyword");
    keyword->setText(QStringLiteral("alpha"));
    QTest::keyClick(keyword, Qt::Key_Return, Qt::AltModifier);

    EXPECT_EQ(script.texts(),
              std::vector<std::string>{"The keyword list was changed by another program and has "
                                       "been reloaded. Please try again."});
    EXPECT_EQ(shown(), QStringList({"alpha", "phone"}));
    EXPECT_EQ(selected(), "(none)");  // photo is gone
    EXPECT_EQ(c.read("dbase.dat"), recordBytes(7, "alpha") + recordBytes(5, "phone"));
}

// A sync service's conflict copy is filed when the window comes back, and told once under the
// program's own caption.
TEST_F(MainWindowReload, ConflictCopiesAreFiledWhenTheWindowComesBack) {
    QWidget elsewhere;
    showActive(&elsewhere);
    c.write("dbase.sync-conflict-20261225-101500-BBBBBBB.dat",
            recordBytes(5, "phone") + recordBytes(6, "photo") + recordBytes(7, "alpha"));
    c.write("7.dbs", "alpha's text");
    showActive(main.get());
    ASSERT_TRUE(test::waitFor([&] { return script.shown().size() == 1; }));
    EXPECT_EQ(script.shown()[0].caption, QStringLiteral("Korvani"));
    EXPECT_EQ(script.shown()[0].text,
              "Korvani found copies left by a file-sync service and filed them: 1 keyword added "
              "to the list.");
    EXPECT_EQ(shown(), QStringList({"alpha", "phone", "photo"}));
    EXPECT_FALSE(QFileInfo::exists(
        QString::fromStdString(c.path("dbase.sync-conflict-20261225-101500-BBBBBBB.dat"))));
}

// Calls seen on each paint of a widget.
class PaintSpy : public QObject {
public:
    PaintSpy(QWidget* widget, std::function<void()> seen) : seen_(std::move(seen)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            seen_();
        }
        return false;
    }

private:
    std::function<void()> seen_;
};

// Copies left while the program was not running are filed at start, once the window is up.
TEST(MainWindowStart, FilesConflictCopiesOnceTheWindowIsUp) {
    test::Collection c;
    RunState state;
    QtUserDialogs::Script script;
    c.addRecord(5, "phone");
    c.write("5.dbs", "");
    c.write("dbase.sync-conflict-20261225-101500-BBBBBBB.dat",
            recordBytes(5, "phone") + recordBytes(7, "alpha"));
    const QString copy =
        QString::fromStdString(c.path("dbase.sync-conflict-20261225-101500-BBBBBBB.dat"));
    MainWindow window(state);
    // Neither while the window is being made nor before it is on screen, however long that is,
    // nor when it becomes active as it is shown, which comes before its first paint.
    QTest::qWait(100);
    EXPECT_TRUE(script.shown().empty());
    std::optional<bool> copyAtFirstPaint;
    PaintSpy firstPaint(&window, [&] {
        if (!copyAtFirstPaint) {
            copyAtFirstPaint = QFileInfo::exists(copy);
        }
    });
    window.show();
    ASSERT_TRUE(test::waitFor([&] { return script.shown().size() == 1; }));
    EXPECT_EQ(copyAtFirstPaint, std::optional<bool>(true));
    EXPECT_EQ(script.shown()[0].text,
              "Korvani found copies left by a file-sync service and filed them: 1 keyword added "
              "to the list.");
}

}  // namespace
}  // namespace korvani
