/*
 * Gives windows and their controls fixed pixel geometry, colours and fonts. Constructing a Placer
 * prepares the window, and controls are then put on it one at a time. A window's given size
 * includes its frame, so one constant allowance is subtracted for the inner area and added back
 * when centring. Band paints itself from one stored colour.
 */
#include "platform/Placer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <algorithm>

namespace korvani {
namespace {

QStringList familiesOf(Face face) {
    switch (face) {
        case Face::Arial:
            return {"Arial", "Liberation Sans", "Arimo", "DejaVu Sans"};
        case Face::BookAntiqua:
            return {"Book Antiqua",     "Palatino Linotype", "P052",
                    "TeX Gyre Pagella", "Liberation Serif",  "DejaVu Serif"};
        case Face::Garamond:
            return {"Garamond", "EB Garamond", "Liberation Serif", "DejaVu Serif"};
        case Face::MsSansSerif:
        case Face::System:
            return {"MS Sans Serif", "Liberation Sans", "DejaVu Sans"};
    }
    // Reached only by a value outside the enum. A new Face needs a case above, since makeFont
    // takes the first family and needs a list that is not empty.
    return {};
}

}  // namespace

QFont makeFont(const FontSpec& spec) {
    QFont font;
    const QStringList families = familiesOf(spec.face);
    font.setFamily(families.first());
    font.setFamilies(families);
    font.setPixelSize(spec.px);
    // The System face is a bold one.
    font.setBold(spec.bold || spec.face == Face::System);
    font.setItalic(spec.italic);
    font.setStyleHint(spec.face == Face::BookAntiqua || spec.face == Face::Garamond
                          ? QFont::Serif
                          : QFont::SansSerif);
    return font;
}

Placer::Placer(QWidget* window, QSize outerSize, const FontSpec& windowFont) : window_(window) {
    QPalette pal = window->palette();
    for (auto role : {QPalette::Window, QPalette::Button}) {
        pal.setColor(role, Colours::Gray);
    }
    for (auto role : {QPalette::WindowText, QPalette::ButtonText}) {
        pal.setColor(role, Colours::Black);
    }
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    window->setFont(makeFont(windowFont));
    // An outer size of 400 by 300 gives an inner area of 392 by 273.
    window->setFixedSize(outerSize - FrameAllowance);
}

void Placer::put(QWidget* control, Place where) const {
    // setParent hides a widget and resets its window flags, so a control already on the window is
    // left alone.
    if (control->parentWidget() != window_) {
        control->setParent(window_);
    }
    control->setGeometry(where.x, where.y, where.width, where.height);
}

void Placer::put(QWidget* control, Place where, const FontSpec& font, Fill fill) const {
    put(control, where);
    control->setFont(makeFont(font));
    if (fill == Fill::TealField) {
        QPalette pal = control->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(group, QPalette::Base, Colours::Teal);
            pal.setColor(group, QPalette::Text, Colours::White);
        }
        // White is not set for the disabled state, so that text keeps the palette's own colour.
        pal.setColor(QPalette::Disabled, QPalette::Base, Colours::Teal);
        control->setPalette(pal);
    } else {
        QPalette pal = control->palette();
        pal.setColor(QPalette::WindowText, Colours::Black);
        pal.setColor(QPalette::ButtonText, Colours::Black);
        control->setPalette(pal);
    }
}

void Placer::putAutoSized(QWidget* label, Place where, const FontSpec& font) const {
    put(label, where, font);
    // Measured after put has set the font, because the hint depends on it. Extra width goes to the
    // right; x stays.
    const int needed = label->sizeHint().width();
    if (needed > where.width) {
        label->resize(needed, where.height);
    }
}

void Placer::centreOnScreen(QWidget* window) {
    const QScreen* screen =
        window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // size() leaves out the frame. On an area 1000 pixels wide, a 392 pixel window counts as 400
    // and starts 300 from the left.
    const QSize outer = window->size() + FrameAllowance;
    // A window larger than the screen keeps its caption and its left edge on it, so it can
    // still be moved and closed.
    window->move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                 area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

Band::Band(const QColor& fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

void Band::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill_);
    p.setPen(Colours::Black);
    // A one-pixel pen reaches one pixel beyond the rectangle's width and height, so a 10 by 10
    // band draws a 9 by 9 rectangle.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace korvani
