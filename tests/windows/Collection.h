#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "collection/RunState.h"
#include "keywords/KeyCatalog.h"
#include "platform/QtUserDialogs.h"
#include "storage/FileOps.h"
#include "storage/RecordFile.h"
#include "support/FailingFileOps.h"
#include "support/IndexRecords.h"
#include "support/TempDir.h"

// Readable failures for Qt's strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace korvani::test {

// A collection in a fresh temporary directory that is the current directory for the test,
// as the program's collection is.
class Collection {
public:
    Collection() = default;
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    std::string dir() const { return dir_.path(); }
    std::string path(const std::string& name) const { return dir_.file(name); }

    // Appends one record to the index, as the program would have written it.
    void addRecord(std::int32_t note, const std::string& keyword) {
        std::ofstream out(path("dbase.dat"), std::ios::binary | std::ios::app);
        out << recordBytes(note, keyword);
    }
    void write(const std::string& name, const std::string& bytes) { writeFile(path(name), bytes); }
    std::string read(const std::string& name) const { return readFile(path(name)); }
    // The index's records as (note, keyword), in file order.
    std::vector<std::pair<std::int32_t, std::string>> records() const {
        const std::string bytes = read("dbase.dat");
        std::vector<std::pair<std::int32_t, std::string>> out;
        for (std::size_t i = 0; i + TKeyRecord::Size <= bytes.size(); i += TKeyRecord::Size) {
            const auto r =
                TKeyRecord::decode(reinterpret_cast<const unsigned char*>(bytes.data() + i));
            out.emplace_back(r.noteNumber, r.keyword);
        }
        return out;
    }

private:
    TempDir dir_;
    ScopedChdir inside_{dir_.path()};  // left before the directory goes
};

// The name the window tests know the failing file layer by.
using FailingFs = FailingFileOps;

// What every window test starts from: a collection that is the current directory, the run's
// state, a catalogue to load it into, and message boxes recorded and answered from a script.
// The collection comes first, so the directory is there before anything else and changed back
// after everything has gone.
class WindowTest : public ::testing::Test {
protected:
    Collection c;
    RunState state;
    KeyCatalog catalog;
    QtUserDialogs::Script script;
};

// Shows a window, makes it the active one and waits until it is.
inline void showActive(QWidget* w) {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

template <typename T>
T* child(QObject* parent, const char* name) {
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no control " << name;
    return w;
}

// The lines a list shows, top to bottom.
inline QStringList rowsOf(const QAbstractItemView* list) {
    QStringList out;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        out << list->model()->index(r, 0).data().toString();
    }
    return out;
}

// Clicks a line of a list, which selects it and gives the list the focus.
inline void clickRow(QAbstractItemView* list, int row) {
    const QRect r = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// Double-clicks a line as a person does: a click, then the double click.
inline void doubleClickRow(QAbstractItemView* list, int row) {
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace korvani::test
