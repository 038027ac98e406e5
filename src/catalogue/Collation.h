#pragma once

#include <cstdint>
#include <string_view>

namespace korvani {

// The order of every sorted list: Windows-1252 text compared without regard to letter case
// or accents, then with accents, never with case. Returns <0, 0 or >0. Keys comparing equal
// keep the order they were added in.
int collate(std::string_view a, std::string_view b);

// The first eight bytes of a's letters-only key, packed so that integer order follows
// collate: collationPrefix(a) < collationPrefix(b) means collate(a, b) < 0; equal prefixes
// say nothing. Lets a sort settle most comparisons without touching the text.
std::uint64_t collationPrefix(std::string_view a);

inline bool collateLess(std::string_view a, std::string_view b) {
    return collate(a, b) < 0;
}

}  // namespace korvani
