// The main window when another program changed the index under it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <cstdio>

#include "catalogue/KeywordOperations.h"
#include "platform/ListBox.h"
#include "support/ChildProcess.h"
#include "support/IndexRecords.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/korvani.h"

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
        main = std::make_unique<TMainForm>(state);
        showActive(main.get());
        list = child<ListBox>(main.get(), "KeyList");
        list->selectRow(1);  // photo
    }

    // Another program writes a new index and renames it into place.
    void replaceIndex(const std::string& bytes) {
        const std::string path = c.path("dbase.dat");
        ASSERT_EQ(test::inChild([&] {
                      c.write("dbase.dat.new", bytes);
                      return std::rename((path + ".new").c_str(), path.c_str());
                  }),
                  0);
    }
    QStringList shown() const { return test::rowsOf(list); }
    std::string selected() const {
        const int row = list->selectedRow();
        return row < 0 ? "(none)" : std::string(main->catalog().keyword(row));
    }

    std::unique_ptr<TMainForm> main;
    ListBox* list = nullptr;
};

TEST_F(MainWindowReload, ComingBackToTheWindowShowsTheNewIndexQuietly) {
    QWidget elsewhere;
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

}  // namespace
}  // namespace korvani
