/*
 * Holds the captions of the buttons by window and button name, and builds buttons from them.
 * makeCaptionButton gets its texts through captionsOf, which relies on pressedCaption to find the
 * row, so a button can be made only for a pair listed in the table.
 */
#include "windows/PressedCaptions.h"

#include <array>
#include <stdexcept>
#include <string>

#include "windows/Resources.h"

namespace korvani {
namespace {

// The array's size is written out and has to grow with a new row. The last text cannot be derived
// from the third: some rows repeat it, others drop the "&" or change the case.
constexpr std::array<PressedCaption, 16> Table = {{
    {"main", "CreateNew", "&Create New", "ALT-ENTER", "&Create New"},
    {"main", "DelKey", "&Delete", "DEL", "&Delete"},
    {"main", "RenameKey", "&Rename", "INSERT", "&Rename"},
    {"main", "GlobSrch", "&Global Search", "ALT-G", "&Global Search"},
    {"main", "Quit", "&Quit", "ALT-Q", "&Quit"},
    {"note", "FindButton", "&Find Text", "ALT-F", "&Find Text"},
    {"note", "ReadInButton", "&Read in a File", "ALT-R", "&Read in a File"},
    {"note", "Save", "&Save", "ALT-S", "Save"},
    {"note", "PrintButton", "&Print / FAX", "ALT-P", "&Print / Fax"},
    {"note", "Quit", "&Quit", "ALT-Q", "&Quit"},
    {"search", "go", "&GO!", "ENTER", "&GO!"},
    {"search", "Quit", "&Quit", "ALT-Q", "&Quit"},
    {"rename", "OKBtn", "&OK", "ENTER", "OK"},
    {"rename", "Quit", "&Quit", "ALT-Q", "Quit"},
    {"read-in", "ReadIn", "&Read In", "ENTER", "Read In"},
    {"read-in", "Quit", "&Quit", "Alt-Q", "Quit"},
}};

}  // namespace

// Names must match exactly, including case. The reference points into the constant table and so
// stays valid for the whole run.
const PressedCaption& pressedCaption(std::string_view window, std::string_view button) {
    for (const PressedCaption& row : Table) {
        if (row.window == window && row.button == button) {
            return row;
        }
    }
    throw std::out_of_range("no caption for " + std::string(window) + "." + std::string(button));
}

CaptionButton::Captions captionsOf(std::string_view window, std::string_view button) {
    const PressedCaption& row = pressedCaption(window, button);
    return {QString::fromLatin1(row.atRest), QString::fromLatin1(row.pressed),
            QString::fromLatin1(row.released)};
}

CaptionButton* makeCaptionButton(std::string_view window, std::string_view button,
                                 const QString& image, QWidget* parent) {
    // The images are named by ":/" resource paths, so the resources are loaded before the button
    // asks for them. Image "read-in" gives read-in.svg and read-in-disabled.svg.
    loadResources();
    auto* b = new CaptionButton(
        captionsOf(window, button),
        CaptionButton::twoStateImage(QStringLiteral(":/buttons/%1.svg").arg(image),
                                     QStringLiteral(":/buttons/%1-disabled.svg").arg(image)),
        parent);
    // The size is passed along because a string_view need not end in a NUL.
    b->setObjectName(QString::fromLatin1(button.data(), static_cast<qsizetype>(button.size())));
    return b;
}

}  // namespace korvani
