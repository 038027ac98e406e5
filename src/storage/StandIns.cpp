#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "storage/Windows1252.h"

namespace korvani::Windows1252 {
namespace {

struct StandInRow {
    char32_t code;
    // The pool needs no terminators, since each row carries its own length.
    std::uint16_t offset;  // into StandInPool
    std::uint8_t length;
};

struct ComposePair {
    char32_t base;
    char32_t mark;
    char32_t joined;
};

#include "storage/StandInTable.inc"

// Unicode's Default_Ignorable_Code_Point (DerivedCoreProperties.txt, Unicode 14) but the soft
// hyphen, which the code page holds: formatting that shows nothing, so leaving it out keeps
// what the screen shows.
constexpr std::pair<char32_t, char32_t> Invisible[] = {
    {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F}, {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},
    {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

}  // namespace

bool invisible(char32_t c) {
    return std::any_of(std::begin(Invisible), std::end(Invisible),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

std::string_view standIn(char32_t c) {
    const auto* end = std::end(StandInRows);
    const auto* row = std::lower_bound(std::begin(StandInRows), end, c,
                                       [](const StandInRow& r, char32_t v) { return r.code < v; });
    if (row != end && row->code == c) {
        return {StandInPool + row->offset, row->length};
    }
    // The table is asked first, so a row for an invisible character would win. Without one, U+200B
    // falls in the range 200B-200F and yields an empty view, while a visible character yields "?".
    return invisible(c) ? std::string_view() : std::string_view("?");
}

char32_t compose(char32_t base, char32_t mark) {
    const auto* end = std::end(ComposePairs);
    const auto* pair =
        std::lower_bound(std::begin(ComposePairs), end, std::pair{base, mark},
                         [](const ComposePair& p, const std::pair<char32_t, char32_t>& v) {
                             // Orders by base, then by mark, so the pairs of one base must lie
                             // together with their marks ascending.
                             return p.base != v.first ? p.base < v.first : p.mark < v.second;
                         });
    return pair != end && pair->base == base && pair->mark == mark ? pair->joined : 0;
}

}  // namespace korvani::Windows1252
