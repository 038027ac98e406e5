#pragma once

#include <string_view>

namespace korvani {

// The order of every sorted list: Windows-1252 text compared without regard to letter case
// or accents, then with accents, never with case. Returns <0, 0 or >0. Keys comparing equal
// keep the order they were added in.
int collate(std::string_view a, std::string_view b);

inline bool collateLess(std::string_view a, std::string_view b) { return collate(a, b) < 0; }

}  // namespace korvani
