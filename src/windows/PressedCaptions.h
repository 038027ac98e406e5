#pragma once

#include <QIcon>
#include <QString>
#include <string_view>

#include "platform/CaptionButton.h"

namespace korvani {

// Every push button's captions, for every window: at rest, while a mouse button holds it
// down, and put back on release (for some buttons without the '&', so the accelerator goes).
struct PressedCaption {
    std::string_view window;  // "main", "note", "search", "rename", "read-in"
    std::string_view button;
    const char* atRest;
    const char* pressed;
    const char* released;
};

// Throws std::out_of_range for a button the table does not have.
const PressedCaption& pressedCaption(std::string_view window, std::string_view button);
CaptionButton::Captions captionsOf(std::string_view window, std::string_view button);

// A window's button with its captions from the table and its two-state image, named after
// the button ("create-new" loads :/buttons/create-new.svg and create-new-disabled.svg).
CaptionButton* makeCaptionButton(std::string_view window, std::string_view button,
                                 const QString& image, QWidget* parent);

}  // namespace korvani
