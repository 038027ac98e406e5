#pragma once

#include <string>
#include <string_view>

namespace korvani {

class OpenNote;

// The name a print queue or a PDF printer shows for a printed note, as bytes of the code page:
// "Korvani note 12: phone" from the note's number and its first keyword, or "Korvani note 12"
// for a note without one. Control characters become blanks, so a queue's listing stays one line.
std::string printJobName(std::string_view noteNumber, std::string_view firstKeyword);

// The same for the note a note window has open: its number and the first keyword it lists.
std::string printJobName(const OpenNote& note);

}  // namespace korvani
