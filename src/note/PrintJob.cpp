#include "note/PrintJob.h"

#include <algorithm>

#include "note/OpenNote.h"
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
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f;
        },
        ' ');
    return name;
}

namespace {

std::string_view firstKeywordOf(const OpenNote& note) {
    if (!note.ties().empty()) {
        try {
            return note.keywordOf(0);
        } catch (const PlatformError&) {
            // A tie whose entry has gone names nothing; the number still does.
        }
    }
    return {};
}

}  // namespace

std::string printJobName(const OpenNote& note) {
    return printJobName(note.number(), firstKeywordOf(note));
}

std::string printFileName(std::string_view noteNumber, std::string_view firstKeyword) {
    constexpr std::string_view NotInFileNames = "/\\:*?\"<>|";
    std::string name;
    for (const char c : printJobName(noteNumber, firstKeyword)) {
        const char kept = NotInFileNames.find(c) == std::string_view::npos ? c : ' ';
        if (kept != ' ' || (!name.empty() && name.back() != ' ')) {
            name.push_back(kept);
        }
    }
    // Some systems drop a trailing dot or blank from a name, so it would not come back as sent.
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) {
        name.pop_back();
    }
    return name + ".pdf";
}

std::string printFileName(const OpenNote& note) {
    return printFileName(note.number(), firstKeywordOf(note));
}

}  // namespace korvani
