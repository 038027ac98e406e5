#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "keywords/KeyCatalog.h"

namespace korvani {

// The keywords of rows from, from + 1, ... in turn, for a scan. Rows sit in the catalogue's
// order while their keywords lie anywhere in its arena, so a scan waits on memory: a keyword is
// looked up a few rows ahead, its bytes asked for, and kept until the scan reaches it.
class KeywordScan {
public:
    KeywordScan(const KeyCatalog& catalog, int from, int to) : catalog_(catalog), to_(to) {
        for (int row = from; row < to && row < from + Ahead; ++row) {
            ahead_[slot(row)] = catalog_.keyword(row);
        }
    }

    // The keyword of row, the row after the one asked for last (from at first).
    std::string_view keyword(int row) {
        const std::string_view keyword = ahead_[slot(row)];
        if (row + Ahead < to_) {
            const std::string_view next = catalog_.keyword(row + Ahead);
            __builtin_prefetch(next.data());
            ahead_[slot(row + Ahead)] = next;
        }
        return keyword;
    }

private:
    static constexpr int Ahead = 16;
    static std::size_t slot(int row) { return static_cast<unsigned>(row) % Ahead; }

    const KeyCatalog& catalog_;
    const int to_;
    std::array<std::string_view, Ahead> ahead_;
};

}  // namespace korvani
