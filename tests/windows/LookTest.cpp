/*
 * These tests check the colours of the program's windows under a dark theme. The DarkTheme fixture
 * makes the application palette dark before a window is built and puts the old one back
 * afterwards, because that palette is shared by the whole process. One test passes the windows to
 * checkContrast, which asks pairsOf for the colour roles a control uses, looks these up in the
 * control's palette and measures them with contrast. The other compares chosen controls with exact
 * colours, so that the theme cannot leak into them.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolTip>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "collection/StartUp.h"
#include "platform/FindDialog.h"
#include "windows/Collection.h"
#include "windows/MainWindow.h"
#include "windows/NoteWindow.h"
#include "windows/ReadInChooser.h"
#include "windows/RenameDialog.h"
#include "windows/SearchWindow.h"

// Readable failures for colours.
inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << c.name().toStdString();
}

namespace korvani {
namespace {

using test::child;

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& c) {
    // Undoes the sRGB curve for one channel from 0 to 1. A channel of 128 is 0.502 and comes out
    // as about 0.216, so teal (0, 128, 128) has a luminance of about 0.7874 * 0.216 = 0.17.
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter and the result
// runs from 1 for equal colours to 21 for black and white. White on teal gives 1.05 / 0.22, about
// 4.8, which is just over the 4.5 that checkContrast asks for.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark desktop theme as Adwaita's dark variant gives it, for a run without one.
QPalette darkTheme() {
    // Setting a role without naming a group sets it for the active, inactive and disabled groups
    // alike, so checkContrast finds these colours in both groups it reads.
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), text(0xee, 0xee, 0xec), base(0x2d, 0x2d, 0x2d);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, base);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x91, 0x91, 0x90));
    return p;
}

// Lightness runs from 0 to 255, so the limit is the middle: darkTheme's window colour 0x35 is 53
// and counts as dark, while the program's own gray of 192 does not.
bool isDark(const QPalette& p) {
    return p.color(QPalette::Window).lightness() < 128;
}

// Runs under the desktop's dark theme where there is one (the run under Xvfb with the GTK
// theme), else under a dark palette of its own.
class DarkTheme : public test::WindowTest {
protected:
    void SetUp() override {
        // With the variable set, a light theme fails the set-up and GoogleTest skips the test's
        // body. Falling back to darkTheme here would hide that the desktop's theme was never
        // applied.
        if (std::getenv("KORVANI_EXPECT_DARK_THEME") != nullptr) {
            ASSERT_TRUE(isDark(QApplication::palette())) << "the desktop's theme is not dark";
        } else if (!isDark(QApplication::palette())) {
            // The copy must be taken before setPalette, which replaces the palette it is taken
            // from.
            saved_ = std::make_unique<QPalette>(QApplication::palette());
            QApplication::setPalette(darkTheme());
        }
        c.addRecord(5, "phone");
        c.write("5.dbs", "555-0142\r\n");
    }
    void TearDown() override {
        // Runs even when SetUp failed, and then saved_ is still null and the palette is left
        // alone.
        if (saved_) {
            QApplication::setPalette(*saved_);
        }
    }

    // The palette to put back. Null means that SetUp changed nothing, as when the desktop was dark
    // already.
    std::unique_ptr<QPalette> saved_;
};

// Holds roles and not colours, so one pair can be looked up in both the active and the inactive
// group of a widget's palette.
struct Pair {
    QPalette::ColorRole text;
    QPalette::ColorRole background;
};

// The text and background roles a control draws its text with.
std::vector<Pair> pairsOf(const QWidget* w) {
    // Lists, and the edit fields below, also draw selected text, so the highlight pair is checked
    // along with the normal one.
    if (qobject_cast<const QAbstractItemView*>(w) != nullptr) {
        return {{QPalette::Text, QPalette::Base}, {QPalette::HighlightedText, QPalette::Highlight}};
    }
    if (qobject_cast<const QComboBox*>(w) != nullptr) {
        return {{QPalette::ButtonText, QPalette::Button}, {QPalette::Text, QPalette::Base}};
    }
    if (qobject_cast<const QLineEdit*>(w) != nullptr ||
        qobject_cast<const QPlainTextEdit*>(w) != nullptr ||
        qobject_cast<const QTextEdit*>(w) != nullptr) {
        return {{QPalette::Text, QPalette::Base}, {QPalette::HighlightedText, QPalette::Highlight}};
    }
    if (qobject_cast<const QAbstractButton*>(w) != nullptr) {
        return {{QPalette::ButtonText, QPalette::Button}};
    }
    if (qobject_cast<const QLabel*>(w) != nullptr) {
        return {{QPalette::WindowText, QPalette::Window}};
    }
    // Other widgets, such as plain containers, add no checks.
    return {};
}

// Every control of the window that shows text, and the window itself, reads clearly: text at
// least 4.5 times as bright or as dark as what it is drawn on, active or not.
void checkContrast(QWidget* window) {
    // findChildren searches the whole tree below the window but leaves out the window itself,
    // hence the prepend.
    QList<QWidget*> controls = window->findChildren<QWidget*>();
    controls.prepend(window);
    int checked = 0;
    for (const QWidget* w : controls) {
        std::vector<Pair> pairs = pairsOf(w);
        // A plain window matches none of the classes in pairsOf, so its own pair is added here.
        if (w == window) {
            pairs.push_back({QPalette::WindowText, QPalette::Window});
        }
        for (const Pair& p : pairs) {
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                const QPalette& pal = w->palette();
                EXPECT_GE(contrast(pal.color(group, p.text), pal.color(group, p.background)), 4.5)
                    << window->objectName().toStdString() << "/" << w->objectName().toStdString()
                    << " (" << w->metaObject()->className() << ") role " << p.text << " on "
                    << p.background << (group == QPalette::Active ? ", active" : ", inactive");
                ++checked;
            }
        }
    }
    // Keeps the test from passing because it found nothing to check. Each pair counts twice, once
    // per group, and the window brings one pair, so its controls must bring at least three more.
    EXPECT_GE(checked, 8) << window->objectName().toStdString();
}

TEST_F(DarkTheme, NoTextIsDrawnCloseToTheColourOfItsBackground) {
    // Under a light palette the checks below would prove nothing about a dark theme.
    ASSERT_TRUE(isDark(QApplication::palette()));
    MainWindow main(state);
    ASSERT_EQ(startUp(state, catalog), 0);
    NoteWindow note(state, main.catalog(), "5");
    SearchWindow search(state, main.catalog());
    RenameDialog rename(main.catalog(), 0);
    ReadInChooser readIn(state);
    FindDialog find(&note);
    // The find dialog is left out of this list because it is also compared with the theme
    // afterwards.
    for (QWidget* w : std::initializer_list<QWidget*>{&main, &note, &search, &rename, &readIn}) {
        checkContrast(w);
    }
    // The find dialog, with no colours of its own, follows the theme.
    checkContrast(&find);
    // Stops the test here if the dialog has no line edit, since the next line dereferences the
    // result.
    ASSERT_NE(find.findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(find.findChild<QLineEdit*>()->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::Base));
    // Tool tips have a palette of their own, which is not reached through the windows' children.
    const QPalette tips = QToolTip::palette();
    EXPECT_GE(contrast(tips.color(QPalette::ToolTipText), tips.color(QPalette::ToolTipBase)), 4.5);
}

// The windows' own colours hold whatever the theme: gray windows and buttons with black text,
// teal fields with white text, the note on white paper in black.
TEST_F(DarkTheme, TheWindowsKeepTheirOwnColours) {
    MainWindow main(state);
    NoteWindow note(state, main.catalog(), "5");
    const QColor gray(192, 192, 192), teal(0, 128, 128), white(255, 255, 255), black(0, 0, 0);
    // One row for each control and pair of roles, with the exact colours expected whatever the
    // desktop's theme is.
    const struct {
        QWidget* control;
        QPalette::ColorRole text;
        QPalette::ColorRole background;
        QColor textColour;
        QColor backgroundColour;
    } cases[] = {
        {&main, QPalette::WindowText, QPalette::Window, black, gray},
        {child<QWidget>(&main, "Inst1"), QPalette::WindowText, QPalette::Window, black, gray},
        {child<QWidget>(&main, "Keyword"), QPalette::Text, QPalette::Base, white, teal},
        {child<QWidget>(&main, "KeyList"), QPalette::Text, QPalette::Base, white, teal},
        {child<QWidget>(&main, "CreateNew"), QPalette::ButtonText, QPalette::Button, black, gray},
        {child<QWidget>(&note, "Memo"), QPalette::Text, QPalette::Base, black, white},
        {child<QWidget>(&note, "KeyWordList"), QPalette::Text, QPalette::Base, white, teal},
        {child<QWidget>(&note, "Save"), QPalette::ButtonText, QPalette::Button, black, gray},
    };
    for (const auto& k : cases) {
        // Both groups are compared, because a colour set for the active group alone would let the
        // theme show through once the window loses the focus.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            const QPalette& pal = k.control->palette();
            EXPECT_EQ(pal.color(group, k.text), k.textColour)
                << k.control->objectName().toStdString();
            EXPECT_EQ(pal.color(group, k.background), k.backgroundColour)
                << k.control->objectName().toStdString();
        }
    }
}

}  // namespace
}  // namespace korvani
