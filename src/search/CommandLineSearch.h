#pragma once

#include <cstdio>
#include <string_view>

#include "search/TerminalText.h"

namespace korvani {

// Exit statuses of a search from the command line, as grep has them.
inline constexpr int SearchFound = 0;
inline constexpr int SearchNotFound = 1;  // also: no collection here
inline constexpr int SearchFailed = 2;

// Searches the collection in the current folder for word, the terminal's text turned into the
// collection's code page once its settings are read (a collection whose settings name none is
// read in codePageAsked, when given), reading it only,
// and prints one line per hit, "keyword<TAB>file name", in catalogue order to out, keywords
// and messages as the terminal shows them; messages go to err. A folder without an index is no
// collection; a settings file or index that cannot be read is an error. A note that cannot be
// loaded ends the search: the hits before it are printed.
int searchFromCommandLine(std::string_view word, TerminalText& terminal, std::FILE* out,
                          std::FILE* err, int codePageAsked = 0);

}  // namespace korvani
