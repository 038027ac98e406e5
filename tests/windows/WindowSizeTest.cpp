#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMap>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

#include "collection/StartUp.h"
#include "platform/Placer.h"
#include "support/WaitFor.h"
#include "windows/Collection.h"
#include "windows/MainWindow.h"
#include "windows/NoteWindow.h"
#include "windows/ReadInChooser.h"
#include "windows/RenameDialog.h"
#include "windows/SearchWindow.h"

namespace korvani {
namespace {

using test::showActive;

// The places of a window's named controls, by name.
QMap<QString, QRect> placesIn(const QWidget* window) {
    QMap<QString, QRect> out;
    for (const QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->objectName().isEmpty() && !w->isWindow()) {
            out.insert(w->objectName(), w->geometry());
        }
    }
    return out;
}

// Sets a window to a size as a window manager would, and lets it lay itself out.
void resizeTo(QWidget* window, QSize size) {
    window->resize(size);
    QTest::qWait(20);
}

class ResizableWindows : public test::WindowTest {
protected:
    void SetUp() override {
        c.addRecord(5, "phone");
        c.write("5.dbs", "555-0142\r\n");
    }
    void openMain() {
        main = std::make_unique<MainWindow>(state);
        showActive(main.get());
    }
    NoteWindow* openNote() {
        KeyCatalog* keys = main ? &main->catalog() : &catalog;
        if (!main && catalog.count() == 0) {
            EXPECT_EQ(startUp(state, catalog), 0);
        }
        note = std::make_unique<NoteWindow>(state, *keys, "5");
        showActive(note.get());
        return note.get();
    }

    std::unique_ptr<MainWindow> main;
    std::unique_ptr<NoteWindow> note;
};

struct Growth {
    const char* control;
    int across;  // how much wider than at the table's size, per pixel the window grew
    int down;
};

// What each control does as the window grows: true for the right (bottom) edge kept.
struct Kept {
    const char* control;
    bool right;
    bool bottom;
};

void checkGrowth(QWidget* window, QSize table, std::initializer_list<Growth> growing,
                 std::initializer_list<Kept> kept) {
    EXPECT_EQ(window->size(), table);
    EXPECT_LT(window->minimumSize().width(), window->maximumSize().width());
    EXPECT_LT(window->minimumSize().height(), window->maximumSize().height());
    const QMap<QString, QRect> before = placesIn(window);
    const QSize grown(240, 160);
    resizeTo(window, table + grown);
    const QMap<QString, QRect> after = placesIn(window);
    for (const Growth& g : growing) {
        const QString name = QString::fromLatin1(g.control);
        EXPECT_EQ(after[name].size() - before[name].size(),
                  QSize(g.across * grown.width(), g.down * grown.height()))
            << g.control;
    }
    for (const Kept& k : kept) {
        const QString name = QString::fromLatin1(k.control);
        EXPECT_EQ(after[name].size(), before[name].size()) << k.control;
        if (k.right) {
            EXPECT_EQ(after[name].right() - before[name].right(), grown.width()) << k.control;
        }
        if (k.bottom) {
            EXPECT_EQ(after[name].bottom() - before[name].bottom(), grown.height()) << k.control;
        }
    }
}

// The buttons of a band, left to right: inside it, in order, none over another.
void checkBand(QWidget* window, std::initializer_list<const char*> buttons) {
    const QMap<QString, QRect> at = placesIn(window);
    const QRect band = at["Shape1"];
    EXPECT_LE(band.left(), 0);
    EXPECT_GE(band.right(), window->width() - 10);
    int previousRight = band.left();
    for (const char* b : buttons) {
        const QRect r = at[QString::fromLatin1(b)];
        EXPECT_TRUE(band.contains(r)) << b;
        EXPECT_GT(r.left(), previousRight) << b;
        previousRight = r.right();
    }
}

TEST_F(ResizableWindows, TheMainWindowsListGrowsWithItAndItsButtonsKeepToTheirEdges) {
    openMain();
    checkGrowth(main.get(), {293, 481}, {{"KeyList", 1, 1}, {"Keyword", 1, 0}},
                {{"CreateNew", true, false},
                 {"DelKey", true, false},
                 {"RenameKey", true, false},
                 {"GlobSrch", false, true},
                 {"Quit", false, true},
                 {"Inst1", false, false}});
    checkBand(main.get(), {"GlobSrch", "Quit"});
}

TEST_F(ResizableWindows, TheNoteWindowsEditorAndKeywordListGrowWithIt) {
    openNote();
    checkGrowth(note.get(), {590, 523}, {{"Memo", 1, 1}, {"KeyWordList", 1, 0}},
                {{"Keyword", false, true},
                 {"AddKeywordText", false, true},
                 {"Label1", false, true},
                 {"FindButton", false, true},
                 {"Save", false, true},
                 {"Quit", false, true}});
    checkBand(note.get(), {"FindButton", "ReadInButton", "Save", "PrintButton", "Quit"});
    // Alt+K's button stays hidden behind the editor.
    const QMap<QString, QRect> at = placesIn(note.get());
    EXPECT_TRUE(at["Memo"].contains(at["BogusButton1"]));
}

// Made as small as they go: every control is still whole inside the window, none lies over
// another, and the lists and the editor still show a few rows.
TEST_F(ResizableWindows, AtTheirSmallestEveryControlIsWholeAndUncovered) {
    openMain();
    openNote();
    const struct {
        QWidget* window;
        QSize smallest;
        const char* buttons[5];
    } cases[] = {
        {main.get(), {253, 341}, {"GlobSrch", "Quit"}},
        {note.get(), {552, 321}, {"FindButton", "ReadInButton", "Save", "PrintButton", "Quit"}},
    };
    for (const auto& w : cases) {
        SCOPED_TRACE(w.window->objectName().toStdString());
        resizeTo(w.window, {100, 100});
        EXPECT_EQ(w.window->size(), w.smallest);
        const QMap<QString, QRect> at = placesIn(w.window);
        for (auto i = at.begin(); i != at.end(); ++i) {
            // The band lies under its buttons and may run past the edge, the editor over
            // Alt+K's hidden button.
            if (i.key() == "Shape1" || i.key() == "BogusButton1") {
                continue;
            }
            EXPECT_TRUE(w.window->rect().contains(i.value())) << i.key().toStdString();
            for (auto j = std::next(i); j != at.end(); ++j) {
                if (j.key() != "Shape1" && j.key() != "BogusButton1") {
                    EXPECT_FALSE(i.value().intersects(j.value()))
                        << i.key().toStdString() << " and " << j.key().toStdString();
                }
            }
        }
        for (const char* list : {"KeyList", "KeyWordList", "Memo"}) {
            if (at.contains(QString::fromLatin1(list))) {
                EXPECT_GE(at[QString::fromLatin1(list)].height(), 90) << list;
                EXPECT_GE(at[QString::fromLatin1(list)].width(), 70) << list;
            }
        }
        const QRect band = at["Shape1"];
        for (const char* b : w.buttons) {
            if (b != nullptr) {
                EXPECT_TRUE(band.contains(at[QString::fromLatin1(b)])) << b;
            }
        }
    }
}

// Within a run, a note window opens at the size the user gave the last one.
TEST_F(ResizableWindows, ANoteWindowOpensAtTheSizeTheLastOneWasGiven) {
    openNote();
    resizeTo(note.get(), {700, 400});
    note->close();
    note.reset();
    openNote();
    EXPECT_EQ(note->size(), QSize(700, 400));
    EXPECT_EQ(placesIn(note.get())["Memo"].size(), QSize(561 + 110, 302 - 123));
}

// The fixed windows keep their size: the user cannot resize them.
TEST_F(ResizableWindows, TheSearchRenameAndReadInWindowsStayFixed) {
    openNote();
    SearchWindow search(state, catalog);
    RenameDialog rename(catalog, 0);
    ReadInChooser readIn(state);
    const struct {
        QWidget* window;
        QSize size;
    } cases[] = {{&search, {355, 506}}, {&rename, {317, 166}}, {&readIn, {418, 337}}};
    for (const auto& w : cases) {
        EXPECT_EQ(w.window->size(), w.size) << w.window->objectName().toStdString();
        EXPECT_EQ(w.window->minimumSize(), w.size);
        EXPECT_EQ(w.window->maximumSize(), w.size);
    }
}

}  // namespace
}  // namespace korvani
