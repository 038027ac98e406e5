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

// The file a printout to a file is offered under, named after the job: "Korvani note 12
// phone.pdf". Characters a file name cannot hold here or on the other systems a synced folder
// reaches become blanks, and a run of blanks one.
std::string printFileName(std::string_view noteNumber, std::string_view firstKeyword);
std::string printFileName(const OpenNote& note);

}  // namespace korvani
