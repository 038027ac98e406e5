#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/Placer.h"

namespace korvani {
namespace {

// A window of the given outer size (frame and caption included), placed on the screen.
QPoint placed(QSize outer) {
    QWidget window;
    window.setFixedSize(outer - Placer::FrameAllowance);
    Placer::centreOnScreen(&window);
    return window.pos();
}

TEST(WindowPlacement, CentredWhenItFitsAndNeverOffTheTopOrLeft) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const int w = area.width();
    const int h = area.height();

    // The note window (598 x 550) at a scale factor of 2 on a 1280 x 1024 screen is taller than
    // the screen as its logical pixels count it: its caption must stay at the top.
    const struct {
        QSize outer;
        QPoint where;
    } cases[] = {
        {{w / 2, h / 2}, {area.x() + w / 4, area.y() + h / 4}},
        {{w / 2, h + 38}, {area.x() + w / 4, area.y()}},
        {{w + 100, h / 2}, {area.x(), area.y() + h / 4}},
        {{w * 2, h * 2}, area.topLeft()},
        {{w, h}, area.topLeft()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placed(c.outer), c.where) << c.outer.width() << " x " << c.outer.height();
    }
}

// The serif faces fall back to serifs: the package's own, or the ones it depends on.
TEST(SerifFaces, FallBackToASerif) {
    const QStringList serifs = {"Book Antiqua",     "Palatino Linotype", "P052",
                                "TeX Gyre Pagella", "Garamond",          "EB Garamond",
                                "Liberation Serif", "DejaVu Serif"};
    for (Face face : {Face::BookAntiqua, Face::Garamond}) {
        for (bool bold : {false, true}) {
            const QFontInfo info(makeFont({face, 13, bold, !bold}));
            const QString family = info.family().section(QStringLiteral(" ["), 0, 0);
            EXPECT_TRUE(serifs.contains(family))
                << static_cast<int>(face) << " resolves to " << family.toStdString();
        }
    }
}

}  // namespace
}  // namespace korvani
