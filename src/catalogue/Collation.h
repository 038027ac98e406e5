#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvani {

// The order of every sorted list: text compared without regard to letter case or accents,
// then with accents, never with case. Returns <0, 0 or >0. Keys comparing equal keep the
// order they were added in. Windows-1252 text by this program's own tables; text of any other
// code page by ICU's collation for the code page's language, at secondary strength.
int collate(std::string_view a, std::string_view b);

// True when the collection's code page sorts through ICU rather than the Windows-1252 tables.
bool collatesWithIcu();
// ICU's sort key of code-page text: two keys compared as bytes (memcmp, then the shorter
// first) order as collate orders the texts. Safe to call from several threads at once.
void appendSortKey(std::string_view text, std::string& out);

// The first eight bytes of a's letters-only key, packed so that integer order follows
// collate: collationPrefix(a) < collationPrefix(b) means collate(a, b) < 0; equal prefixes
// say nothing. Lets a sort settle most comparisons without touching the text.
std::uint64_t collationPrefix(std::string_view a);

inline bool collateLess(std::string_view a, std::string_view b) {
    return collate(a, b) < 0;
}

}  // namespace korvani
