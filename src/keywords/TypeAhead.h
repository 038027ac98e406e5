#pragma once

#include <string_view>

#include "keywords/KeyCatalog.h"

namespace korvani {

// True when t is not empty and s begins with t, byte for byte. Inline: it is the inner test of
// every scan over the keywords.
inline bool beginsWith(std::string_view s, std::string_view t) {
    return !t.empty() && s.starts_with(t);
}

// The first row whose keyword begins with text, or -1 (the selection then stays).
int selectByPrefix(const KeyCatalog& catalog, std::string_view text);

}  // namespace korvani
