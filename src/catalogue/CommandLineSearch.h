#pragma once

#include <cstdio>
#include <string_view>

namespace korvani {

// Exit statuses of a search from the command line, as grep has them.
inline constexpr int SearchFound = 0;
inline constexpr int SearchNotFound = 1;  // also: no collection here
inline constexpr int SearchFailed = 2;

// Searches the collection in the current folder for word, reading it only, and prints one
// line per hit, "keyword<TAB>file name", in catalogue order to out; messages go to err.
// A note that cannot be loaded ends the search: the hits before it are printed.
int SearchFromCommandLine(std::string_view word, std::FILE* out, std::FILE* err);

}  // namespace korvani
