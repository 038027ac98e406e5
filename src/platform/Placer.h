#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QWidget>

namespace korvani {

// The faces the windows are drawn in; each resolves to itself or its closest free relative.
enum class Face { Arial, BookAntiqua, Garamond, MsSansSerif, System };

struct FontSpec {
    Face face;
    int px;  // pixel size, not points
    bool bold = false;
    bool italic = false;
};

QFont makeFont(const FontSpec& spec);

namespace Colours {
inline const QColor Gray{192, 192, 192};
inline const QColor Teal{0, 128, 128};
inline const QColor DarkTeal{0, 64, 64};
inline const QColor White{255, 255, 255};
inline const QColor Black{0, 0, 0};
}  // namespace Colours

// How a control is filled: as its window (gray, black text), as a teal field with white text,
// or as white paper with black text. Each holds whatever the desktop's theme.
enum class Fill { Window, TealField, Paper };

struct Place {
    int x;
    int y;
    int width;
    int height;
};

// What a control does, in one direction, when its window is made larger or smaller than its
// table size.
enum class Keep {
    Start,    // keeps its distance from the left (top) edge
    End,      // keeps its distance from the right (bottom) edge
    Stretch,  // keeps both distances: it grows and shrinks with the window
    Spread,   // keeps its centre's share of the width, so a row of buttons stays spread out
};

struct Edges {
    Keep across = Keep::Start;
    Keep down = Keep::Start;
};

// Whether the user may resize the window. A fixed window is still made smaller, down to its
// smallest size, when the screen cannot hold it.
enum class Sizing { Fixed, Resizable };

// Puts controls on a window at their table's pixel geometry, one call per row of the table,
// and keeps each to the edges it is given when the window's size changes.
class Placer {
public:
    // outerSize is the window with its frame and caption, as the tables give it; the window's
    // own area is that less a standard frame. The window gets the gray background and font.
    // smallestOuter, where given, is the smallest size at which every control is still usable;
    // else the table's size is also the smallest.
    Placer(QWidget* window, QSize outerSize, const FontSpec& windowFont,
           Sizing sizing = Sizing::Fixed, QSize smallestOuter = {});

    static constexpr QSize FrameAllowance{8, 27};  // 4 px borders, 19 px caption

    void put(QWidget* control, Place where, const FontSpec& font, Fill fill = Fill::Window,
             Edges edges = {}) const;
    void put(QWidget* control, Place where, Edges edges = {}) const;  // the window's font, fill
    // For labels, which size themselves to their text: at least as wide as the text needs in
    // the face that stands in for the table's.
    void putAutoSized(QWidget* label, Place where, const FontSpec& font, Edges edges = {}) const;

    // Gives the window the size it opens at, wanted (its own area) or else the table's, made
    // to fit the available area of its screen but never below the smallest size, and centres
    // it there. A screen smaller than the smallest size gets a window that fits it, its
    // controls on a sheet of the smallest size that scrolls.
    void fitToScreen(QSize wanted = {}) const;

    // Moves the window to the middle of its screen; one larger than the screen goes to its top
    // left corner, title bar first.
    static void centreOnScreen(QWidget* window);

private:
    class EdgeKeeper;

    QWidget* window_;
    EdgeKeeper* keeper_;
    Sizing sizing_;
    QSize smallest_;  // the window's own area
};

// The size the user last gave the window called name (its own area), or none. Kept across
// starts in the user's own config folder, never in the collection; a file there that is not
// ours is neither read nor written.
QSize keptWindowSize(const QString& name);
// Keeps the size the user gives window, under name, when it closes; a window closed at the
// size it opened at, or maximised, changes nothing.
void keepWindowSize(QWidget* window, const QString& name);

// A filled rectangle with a one-pixel black outline drawn inside its bounds.
class Band : public QWidget {
    Q_OBJECT
public:
    Band(const QColor& fill, QWidget* parent = nullptr);
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

}  // namespace korvani
