#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvani::Windows1252 {

// The character a byte stands for. The five bytes the code page leaves undefined map to the C1
// controls of the same value, so every byte survives a round trip.
char32_t toUnicode(unsigned char byte);
// The byte for a character, or -1 when the code page has none.
int fromUnicode(char32_t c);

// What a character the code page lacks is written as in a note: a faithful stand-in where a
// known table has one (a right arrow "->", the fi ligature "fi", an o with double acute "o"),
// nothing for a combining mark or an invisible formatting character, else "?". The table and
// where it comes from: make_stand_ins.py.
std::string_view standIn(char32_t c);
// Formatting that shows nothing (Unicode's Default_Ignorable_Code_Point but the soft hyphen):
// left out where a code page lacks it.
bool invisible(char32_t c);
// The character a base and a following combining mark make together, or 0 when they make none.
char32_t compose(char32_t base, char32_t mark);

// Length and value of the multi-byte UTF-8 sequence at text[i], or 0 when none starts there
// (an ASCII byte, a stray or cut-off byte, an overlong form, a surrogate).
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& out);

// File names on this system are UTF-8 while shown text is Windows-1252: converts the valid
// UTF-8 of a path so a message shows it as the user typed it ('?' for what the code page
// cannot hold) and keeps any other byte as it is.
std::string fromUtf8(std::string_view text);

}  // namespace korvani::Windows1252
