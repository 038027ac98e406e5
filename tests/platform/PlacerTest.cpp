#include "platform/Placer.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace korvani {
namespace {

struct FaceCase {
    const char* name;
    Face face;
    QStringList acceptable;  // the face itself or its free relatives
};

void PrintTo(const FaceCase& c, std::ostream* os) {
    *os << c.name;
}

class PlacerFaces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(PlacerFaces, ResolveToTheFaceOrAFreeRelativeAtTheExactPixelSize) {
    const QFont font = makeFont({GetParam().face, 13, true, true});
    const QFontInfo info(font);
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
    EXPECT_EQ(window.size(), QSize(293, 481));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(192, 192, 192));

    auto* field = new QLineEdit;
    placer.put(field, {19, 30, 161, 24}, {Face::BookAntiqua, 11, true}, Fill::TealField);
    EXPECT_EQ(field->parentWidget(), &window);
    EXPECT_EQ(field->geometry(), QRect(19, 30, 161, 24));
    EXPECT_EQ(field->palette().color(QPalette::Base), QColor(0, 128, 128));
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(255, 255, 255));
    EXPECT_EQ(field->font().pixelSize(), 11);
}

// A window the screen cannot hold opens as large as fits, centred, its list shorter and its
// button still at the bottom, but never below its smallest size; one that fits opens at its
// table's size.
TEST(Placer, AWindowOpensAsLargeAsItsScreenHoldsButNeverBelowItsSmallest) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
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
        {"smallest too large", Sizing::Resizable, tooLarge, tooLarge - QSize(100, 100),
         tooLarge - QSize(100, 100) - Placer::FrameAllowance},
        {"fits", Sizing::Fixed, {400, 300}, {300, 200}, QSize(400, 300) - Placer::FrameAllowance},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        const Placer placer(&window, c.outer, {Face::Arial, 13}, c.sizing, c.smallestOuter);
        auto* list = new QLineEdit;
        auto* button = new QPushButton;
        const QSize table = c.outer - Placer::FrameAllowance;
        placer.put(list, {10, 10, table.width() - 20, table.height() - 60},
                   {Keep::Stretch, Keep::Stretch});
        placer.put(button, {10, table.height() - 40, 80, 25}, {Keep::Start, Keep::End});
        placer.fitToScreen();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.size(), c.own);
        if (c.sizing == Sizing::Fixed) {
            EXPECT_EQ(window.maximumSize(), c.own);
        } else {
            EXPECT_EQ(window.minimumSize(), c.smallestOuter - Placer::FrameAllowance);
            EXPECT_GT(window.maximumSize().height(), c.own.height());
        }
        if (c.own.width() <= free.width()) {
            EXPECT_EQ(window.pos(), area.topLeft() + QPoint((free.width() - c.own.width()) / 2,
                                                            (free.height() - c.own.height()) / 2));
        }
        EXPECT_EQ(list->size(), c.own - QSize(20, 60));
        EXPECT_EQ(button->geometry(), QRect(10, c.own.height() - 40, 80, 25));
    }
}

}  // namespace
}  // namespace korvani
