/*
 * Checks that makeFont resolves each face to an accepted family at the exact pixel size, and that
 * Placer sizes and colours its window and gives a control the geometry, font and fill asked for.
 */
#include "platform/Placer.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLineEdit>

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
    // QFontInfo describes the font Qt really matched, while QFont would only repeat the request.
    const QFontInfo info(font);
    const QString family = info.family().section(QStringLiteral(" ["), 0, 0);  // no foundry
    EXPECT_TRUE(GetParam().acceptable.contains(family)) << family.toStdString();
    EXPECT_EQ(info.pixelSize(), 13);
    EXPECT_TRUE(info.bold());
    EXPECT_TRUE(info.italic());
}

// The names become part of the test names, where gtest allows no spaces, hence "BookAntiqua".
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
    // The table's outer size loses 8 across and 27 down for frame and caption: 301 - 8 = 293 and
    // 508 - 27 = 481.
    EXPECT_EQ(window.size(), QSize(293, 481));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(192, 192, 192));

    auto* field = new QLineEdit;
    placer.put(field, {19, 30, 161, 24}, {Face::BookAntiqua, 11, true}, Fill::TealField);
    // The field was made without a parent; put hands it to the window, which then owns and deletes
    // it.
    EXPECT_EQ(field->parentWidget(), &window);
    EXPECT_EQ(field->geometry(), QRect(19, 30, 161, 24));
    EXPECT_EQ(field->palette().color(QPalette::Base), QColor(0, 128, 128));
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(255, 255, 255));
    EXPECT_EQ(field->font().pixelSize(), 11);
}

}  // namespace
}  // namespace korvani
