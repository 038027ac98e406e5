#pragma once

#include <string>
#include <string_view>

namespace korvani::Windows1252 {

// The character a byte stands for. The five bytes the code page leaves undefined map to the C1
// controls of the same value, so every byte survives a round trip.
char32_t toUnicode(unsigned char byte);
// The byte for a character, or -1 when the code page has none.
int fromUnicode(char32_t c);

// File names on this system are UTF-8 while shown text is Windows-1252: converts the valid
// UTF-8 of a path so a message shows it as the user typed it ('?' for what the code page
// cannot hold) and keeps any other byte as it is.
std::string fromUtf8(std::string_view text);

}  // namespace korvani::Windows1252
