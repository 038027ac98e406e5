/*
 * Checks that a window laid out from a table of pixel positions gets the right fonts, colours,
 * places and size on the screen it opens on, and that its size is remembered. The layout tests
 * construct a Placer on a bare QWidget, put controls at table positions, call fitToScreen, show
 * the window and read the geometry back. Expected sizes are mostly computed from the real primary
 * screen, not written as constants. The tests of kept sizes seed a file in a temporary config
 * folder before the window reads it and compare that file after the window closes.
 */
#include "platform/Placer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

namespace korvani {
namespace {

// One face to resolve. The name becomes the suffix of a generated test name, so it must be unique
// and hold no spaces, hence BookAntiqua.
struct FaceCase {
    const char* name;
    Face face;
    QStringList acceptable;  // the face itself or its free relatives
};

// GoogleTest finds this overload by argument type and prints the case by name instead of dumping
// the struct's bytes.
void PrintTo(const FaceCase& c, std::ostream* os) {
    *os << c.name;
}

class PlacerFaces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(PlacerFaces, ResolveToTheFaceOrAFreeRelativeAtTheExactPixelSize) {
    const QFont font = makeFont({GetParam().face, 13, true, true});
    // QFontInfo describes the font the system really picked; the QFont would just repeat what was
    // asked for.
    const QFontInfo info(font);
    // A family reported as "Arial [Foundry]" is cut to "Arial"; one without brackets passes
    // unchanged.
    const QString family = info.family().section(QStringLiteral(" ["), 0, 0);  // no foundry
    EXPECT_TRUE(GetParam().acceptable.contains(family)) << family.toStdString();
    EXPECT_EQ(info.pixelSize(), 13);
    EXPECT_TRUE(info.bold());
    EXPECT_TRUE(info.italic());
}

INSTANTIATE_TEST_SUITE_P(
    Faces, PlacerFaces,
    ::testing::Values(
        FaceCase{"Arial", Face::Arial, {"Arial", "Liberation Sans", "Arimo"}},
        FaceCase{"BookAntiqua",
                 Face::BookAntiqua,
                 {"Book Antiqua", "Palatino Linotype", "P052", "TeX Gyre Pagella",
                  "Liberation Serif", "DejaVu Serif"}},
        FaceCase{"System", Face::System, {"MS Sans Serif", "Liberation Sans", "DejaVu Sans"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Placer, PutsControlsWhereTheTableSaysWithTheirColours) {
    QWidget window;
    const Placer placer(&window, {301, 508}, {Face::Arial, 14, true});
    // The table's size includes the window frame and QWidget::size() does not: 301 - 8 = 293 and
    // 508 - 27 = 481.
    EXPECT_EQ(window.size(), QSize(293, 481));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(192, 192, 192));

    auto* field = new QLineEdit;
    placer.put(field, {19, 30, 161, 24}, {Face::BookAntiqua, 11, true}, Fill::TealField);
    // The control was created without a parent; being placed makes it a child of the window, which
    // then deletes it.
    EXPECT_EQ(field->parentWidget(), &window);
    EXPECT_EQ(field->geometry(), QRect(19, 30, 161, 24));
    EXPECT_EQ(field->palette().color(QPalette::Base), QColor(0, 128, 128));
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(255, 255, 255));
    EXPECT_EQ(field->font().pixelSize(), 11);
}

// A window the screen cannot hold opens as large as fits, centred, its list shorter and its
// button still at the bottom; one that fits opens at its table's size.
TEST(Placer, AWindowOpensAsLargeAsItsScreenHoldsButNeverBelowItsSmallest) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // Outer sizes include the frame, so the largest inner size this screen can hold is its
    // available area less the allowance.
    const QSize free = area.size() - Placer::FrameAllowance;
    const QSize tooLarge = area.size() + QSize(200, 300);
    const struct {
        const char* name;
        Sizing sizing;
        QSize outer;
        QSize smallestOuter;
        QSize own;  // the size it opens at
    } cases[] = {
        {"fixed, too large", Sizing::Fixed, tooLarge, {300, 200}, free},
        {"resizable, too large", Sizing::Resizable, tooLarge, {300, 200}, free},
        {"fits", Sizing::Fixed, {400, 300}, {300, 200}, QSize(400, 300) - Placer::FrameAllowance},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        const Placer placer(&window, c.outer, {Face::Arial, 13}, c.sizing, c.smallestOuter);
        auto* list = new QLineEdit;
        auto* button = new QPushButton;
        // Positions are inner coordinates. An outer 400x300 gives a table of 392x273, hence a list
        // of 372x213 and a button whose top is at 233.
        const QSize table = c.outer - Placer::FrameAllowance;
        placer.put(list, {10, 10, table.width() - 20, table.height() - 60},
                   {Keep::Stretch, Keep::Stretch});
        placer.put(button, {10, table.height() - 40, 80, 25}, {Keep::Start, Keep::End});
        placer.fitToScreen();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.size(), c.own);
        // A fixed window may not grow past the size it opened at. A resizable one has the smallest
        // size as its minimum, 300x200 less the frame = 292x173, and must still be able to grow.
        if (c.sizing == Sizing::Fixed) {
            EXPECT_EQ(window.maximumSize(), c.own);
        } else {
            EXPECT_EQ(window.minimumSize(), c.smallestOuter - Placer::FrameAllowance);
            EXPECT_GT(window.maximumSize().height(), c.own.height());
        }
        // pos() is the corner of the frame, so half of the space left over is the offset; a window
        // that fills the screen gets 0. The check is skipped where the window is wider than the
        // screen.
        if (c.own.width() <= free.width()) {
            EXPECT_EQ(window.pos(), area.topLeft() + QPoint((free.width() - c.own.width()) / 2,
                                                            (free.height() - c.own.height()) / 2));
        }
        // The list gives up exactly what the window lost against its table, so its 20 and 60
        // pixels of margin stay.
        EXPECT_EQ(list->size(), c.own - QSize(20, 60));
        EXPECT_EQ(button->geometry(), QRect(10, c.own.height() - 40, 80, 25));
    }
}

// A screen smaller than a window's smallest size: the window still fits it, its controls keep
// their smallest-size places on a sheet that scrolls, and Tab or an Alt letter brings a control
// out of sight into the window.
TEST(Placer, OnAScreenSmallerThanItsSmallestSizeAWindowFitsAndScrollsToEachControl) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const QSize free = area.size() - Placer::FrameAllowance;
    const QSize outer = area.size() + QSize(300, 300);
    // This comes to 200 pixels more than the screen can hold in each direction, and the table is
    // another 100 larger, so shrinking to the smallest size is not enough.
    const QSize smallest = outer - QSize(100, 100) - Placer::FrameAllowance;
    for (Sizing sizing : {Sizing::Fixed, Sizing::Resizable}) {
        SCOPED_TRACE(sizing == Sizing::Fixed ? "fixed" : "resizable");
        QWidget window;
        const Placer placer(&window, outer, {Face::Arial, 13}, sizing,
                            smallest + Placer::FrameAllowance);
        auto* list = new QLineEdit;
        auto* first = new QPushButton(QStringLiteral("First"));
        auto* last = new QPushButton(QStringLiteral("Last"));
        const QSize table = outer - Placer::FrameAllowance;
        placer.put(first, {10, 10, 80, 25});
        placer.put(list, {10, 50, table.width() - 20, table.height() - 100},
                   {Keep::Stretch, Keep::Stretch});
        placer.put(last, {table.width() - 90, table.height() - 40, 80, 25}, {Keep::End, Keep::End});
        placer.fitToScreen();
        window.show();
        window.activateWindow();
        // Without an active window QApplication::focusWidget() can be null, and the key clicks
        // below are sent to whatever it returns.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(window.size(), free);
        EXPECT_EQ(window.pos(), area.topLeft());
        EXPECT_LE(window.minimumWidth(), free.width());
        EXPECT_LE(window.minimumHeight(), free.height());
        // The sheet is laid out at the smallest size, 100 pixels less than the table each way: the
        // list shrinks by 100, and the last button moves by 100 and keeps its distance to the
        // corner.
        EXPECT_EQ(list->size(), smallest - QSize(20, 100));
        EXPECT_EQ(last->geometry(), QRect(smallest.width() - 90, smallest.height() - 40, 80, 25));
        const auto* scrolled = window.findChild<QScrollArea*>();
        ASSERT_NE(scrolled, nullptr);
        // A control left as a direct child of the window would stay put while the rest scrolled.
        for (QWidget* control : std::initializer_list<QWidget*>{first, list, last}) {
            EXPECT_EQ(control->parentWidget(), scrolled->widget());
        }

        // True when the whole widget lies inside the window; a partly hidden one does not count.
        // mapTo includes the scroll offset, because scrolling moves the sheet.
        const auto seen = [&](QWidget* w) {
            return window.rect().contains(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
        };
        first->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(seen(first));
        // Unscrolled, the last button starts at smallest.width() - 90, which is 110 pixels past
        // the window's right edge.
        EXPECT_FALSE(seen(last));
        // The limit of three makes a broken Tab chain end at the assertion below instead of
        // looping for ever.
        for (int i = 0; i < 3 && QApplication::focusWidget() != last; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget(), last);
        EXPECT_TRUE(seen(last));
        // As an Alt letter gives it the focus.
        first->setFocus(Qt::ShortcutFocusReason);
        EXPECT_TRUE(seen(first));
    }
}

// A folder of its own as the user's config folder, for as long as the test runs.
class OwnConfigFolder {
public:
    OwnConfigFolder() : was_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
        // The tests write the sizes file themselves, and QFile does not create missing folders.
        QDir(dir_.path()).mkpath(QStringLiteral("korvani"));
    }
    // The destructor's body runs before dir_ is destroyed, so the variable no longer names the
    // folder when that is removed.
    ~OwnConfigFolder() { qputenv("XDG_CONFIG_HOME", was_); }
    QString sizes() const { return dir_.path() + QStringLiteral("/korvani/window-sizes"); }

private:
    QTemporaryDir dir_;
    QByteArray was_;
};

// The marker keeps a file that cannot be opened distinct from an empty one. A link is followed, so
// its target's contents come back.
QByteArray contentsOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// What a window opens at after the file of kept sizes held a text, and whether closing it at
// another size writes the file: only an absent file or one of ours is read or written.
TEST(Placer, AWindowsSizeIsKeptInTheConfigFolderAndAFileNotOursIsLeftAlone) {
    // An empty kept size is an invalid QSize, meaning nothing usable was found. The broken lines
    // have a letter among the digits and a missing height; they yield no size, but the heading
    // still marks the file as ours, so it is written.
    const struct {
        const char* name;
        const char* text;  // nullptr: no file; "->": a link to another file
        QSize kept;
        bool written;
    } cases[] = {
        {"no file", nullptr, {}, true},
        {"ours", "# Korvani window sizes\nnote 700x400\nmain 320x500\n", {320, 500}, true},
        {"ours, a line broken", "# Korvani window sizes\nmain 32o0x500\nmain 300x\n", {}, true},
        {"another program's", "[Window]\nmain=320x500\n", {}, false},
        {"binary",
         "\x7f"
         "ELF\x02\x01\x01\n\n",
         {},
         false},
        {"a link", "->", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnConfigFolder config;
        const QString other = QFileInfo(config.sizes()).path() + QStringLiteral("/other");
        if (c.text != nullptr && QByteArray(c.text) == "->") {
            QFile f(other);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("# Korvani window sizes\nmain 320x500\n");
            f.close();
            ASSERT_TRUE(QFile::link(other, config.sizes()));
        } else if (c.text != nullptr) {
            // The QFile closes at the end of this block, which flushes the text before it is read
            // below.
            QFile f(config.sizes());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text);
        }
        const QByteArray before = contentsOf(config.sizes());
        const QByteArray otherBefore = contentsOf(other);
        EXPECT_EQ(keptWindowSize(QStringLiteral("main")), c.kept);

        QWidget window;
        const Placer placer(&window, {301, 508}, {Face::Arial, 13}, Sizing::Resizable, {261, 368});
        placer.fitToScreen(keptWindowSize(QStringLiteral("main")));
        keepWindowSize(&window, QStringLiteral("main"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.size(), c.kept.isValid() ? c.kept : QSize(293, 481));
        // The new size has to differ from the opening one, since closing an unchanged window
        // writes nothing.
        window.resize(350, 450);
        window.close();
        if (c.written) {
            EXPECT_EQ(keptWindowSize(QStringLiteral("main")), QSize(350, 450));
            if (QByteArray(c.name) == "ours") {
                // The other window's line survives the rewrite, and main now comes before note
                // although the file held them the other way round.
                EXPECT_EQ(contentsOf(config.sizes()),
                          "# Korvani window sizes\nmain 350x450\nnote 700x400\n");
            }
        } else {
            EXPECT_EQ(contentsOf(config.sizes()), before);
        }
        // Catches a write that went through the link. In the other cases the file is absent both
        // times and "(none)" equals "(none)".
        EXPECT_EQ(contentsOf(other), otherBefore);
    }
}

// A kept size the screen cannot hold is fitted to it again; one closed unchanged is not
// written.
TEST(Placer, AKeptSizeLargerThanTheScreenIsFittedAgain) {
    const OwnConfigFolder config;
    {
        QFile f(config.sizes());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# Korvani window sizes\nmain 9000x7000\n");
    }
    const QSize free =
        QGuiApplication::primaryScreen()->availableGeometry().size() - Placer::FrameAllowance;
    QWidget window;
    const Placer placer(&window, {301, 508}, {Face::Arial, 13}, Sizing::Resizable, {261, 368});
    placer.fitToScreen(keptWindowSize(QStringLiteral("main")));
    keepWindowSize(&window, QStringLiteral("main"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), free);
    window.close();
    // The fitted size differs from the kept one, but the user did not choose it, so the larger
    // size stays for a bigger screen.
    EXPECT_EQ(contentsOf(config.sizes()), "# Korvani window sizes\nmain 9000x7000\n");
}

}  // namespace
}  // namespace korvani
