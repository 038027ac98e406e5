/*
 * Finds the nearest exact occurrence of a pattern after or before the current selection and
 * returns it as a byte offset and length, or nullopt; neither direction wraps around.
 */
#include "note/FindNext.h"

#include <algorithm>
#include <cstddef>

#include "storage/TextEncoding.h"

namespace korvani {

std::optional<Selection> findNext(std::string_view text, Selection current,
                                  std::string_view pattern) {
    // Text from the first NUL on is not searched; without a NUL, find gives npos and substr keeps
    // everything.
    text = text.substr(0, text.find('\0'));
    if (pattern.empty()) {
        return std::nullopt;
    }
    const std::int64_t from = std::max<std::int64_t>(0, current.start + current.length);
    if (from > static_cast<std::int64_t>(text.size())) {
        return std::nullopt;
    }
    // In UTF-8 a match inside a character is none.
    const TextEncoding& code = collectionEncoding();
    std::size_t at = text.find(pattern, static_cast<std::size_t>(from));
    while (at != std::string_view::npos && !code.onBoundaries(text, at, pattern.size())) {
        // One byte on, not a pattern length, so an overlapping candidate is still tried.
        at = text.find(pattern, at + 1);
    }
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return Selection{static_cast<std::int64_t>(at), static_cast<std::int64_t>(pattern.size())};
}

std::optional<Selection> findPrevious(std::string_view text, Selection current,
                                      std::string_view pattern) {
    text = text.substr(0, text.find('\0'));
    const auto size = static_cast<std::int64_t>(pattern.size());
    // A match must end by the selection's start: with start 10 and a 3-byte pattern, it begins at
    // 7 at the latest.
    const std::int64_t end =
        std::min<std::int64_t>(current.start, static_cast<std::int64_t>(text.size()));
    if (pattern.empty() || end < size) {
        return std::nullopt;
    }
    const TextEncoding& code = collectionEncoding();
    std::size_t at = text.rfind(pattern, static_cast<std::size_t>(end - size));
    while (at != std::string_view::npos && !code.onBoundaries(text, at, pattern.size())) {
        // At 0, at - 1 would wrap to npos and rfind would start over from the end.
        at = at == 0 ? std::string_view::npos : text.rfind(pattern, at - 1);
    }
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return Selection{static_cast<std::int64_t>(at), size};
}

}  // namespace korvani
