#pragma once

#include <cstddef>
#include <string_view>

namespace korvani {

// Where word first occurs in text, byte for byte, or npos; an empty word is found at 0. As
// std::string_view::find, only quicker on long texts: sixteen places are tried at once.
std::size_t findBytes(std::string_view text, std::string_view word);

}  // namespace korvani
