#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvani {

struct Selection {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

// The next occurrence of pattern at or after the selection's end, in CR LF text; nothing when
// there is none (no wrap-around).
std::optional<Selection> findNext(std::string_view text, Selection current,
                                  std::string_view pattern);

// The same backwards: the last occurrence that ends at or before the selection's start.
std::optional<Selection> findPrevious(std::string_view text, Selection current,
                                      std::string_view pattern);

}  // namespace korvani
