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

// How a control is filled: as its window (gray, black text) or as a teal field with white text.
enum class Fill { Window, TealField };

struct Place {
    int x;
    int y;
    int width;
    int height;
};

// Puts controls on a window of fixed pixel geometry, one call per row of the window's table.
class Placer {
public:
    // outerSize is the window with its frame and caption, as the tables give it; the window's
    // own area is that less a standard frame. The window gets the gray background and font.
    Placer(QWidget* window, QSize outerSize, const FontSpec& windowFont);

    static constexpr QSize FrameAllowance{8, 27};  // 4 px borders, 19 px caption

    void put(QWidget* control, Place where, const FontSpec& font, Fill fill = Fill::Window) const;
    void put(QWidget* control, Place where) const;  // keeps the window's font and fill
    // For labels, which size themselves to their text: at least as wide as the text needs in
    // the face that stands in for the table's.
    void putAutoSized(QWidget* label, Place where, const FontSpec& font) const;

    // Moves the window to the middle of its screen; one larger than the screen goes to its top
    // left corner, title bar first.
    static void centreOnScreen(QWidget* window);

private:
    QWidget* window_;
};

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
