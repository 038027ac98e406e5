#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvani {

// Where replaced characters were to go, as the message about them says.
enum class HeldIn { Note, Keyword };

// The characters a note could not keep as they were: the first few, each once, in the order
// they came, for telling the user.
class ReplacedCharacters {
public:
    static constexpr std::size_t MaxListed = 8;

    void add(char32_t c);
    bool any() const { return !listed_.empty(); }
    const std::vector<char32_t>& listed() const { return listed_; }
    bool more() const { return more_; }  // others came after the listed ones

    // "Some characters cannot be kept in a note and were replaced:" and a line for each
    // character and what it became ("→ became ->"), one that was left out named by its code
    // point, since it would not show ("U+0301 was left out"), and an ellipsis after the last
    // when there were more. In UTF-8: the characters are the ones the code page lacks.
    std::string message(HeldIn where) const;

private:
    std::vector<char32_t> listed_;
    bool more_ = false;
};

struct FittedText {
    std::string bytes;  // Windows-1252
    ReplacedCharacters replaced;
    bool cut = false;  // stopped at the limit
};

// Holds Unicode text to what a note can store. A character the code page holds stays; a
// combining mark joins the character before it when they make one character; any other
// character becomes its stand-in (Windows1252::standIn). Line and paragraph separators become
// CR LF, as a line break is stored. With a limit, stops before the first character whose bytes
// would pass it, so neither a stand-in nor a CR LF is ever split.
FittedText fitToCodePage(std::u32string_view text, std::size_t limit = std::string::npos);

}  // namespace korvani
