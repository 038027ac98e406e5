/*
 * Titles a print job in two steps: the overload for an open note picks out its number and first
 * keyword, and the text overload joins and cleans them.
 */
#include "catalogue/PrintJob.h"

#include <algorithm>

#include "catalogue/OpenNote.h"
#include "storage/Errors.h"

namespace korvani {

std::string printJobName(std::string_view noteNumber, std::string_view firstKeyword) {
    std::string name = "Korvani note ";
    name.append(noteNumber);
    if (!firstKeyword.empty()) {
        name.append(": ");
        name.append(firstKeyword);
    }
    std::replace_if(
        name.begin(), name.end(),
        [](char c) {
            // Where char is signed, code page bytes from 0x80 up are negative and would count as
            // below 0x20; as unsigned, 0xE9 is 233 and stays.
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f;
        },
        ' ');
    return name;
}

std::string printJobName(const OpenNote& note) {
    std::string_view keyword;
    if (!note.ties().empty()) {
        try {
            keyword = note.keywordOf(0);
        } catch (const PlatformError&) {
            // A tie whose entry has gone names nothing; the number still does.
        }
    }
    return printJobName(note.number(), keyword);
}

}  // namespace korvani
