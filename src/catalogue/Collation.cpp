#include "catalogue/Collation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvani {
namespace {

using Table = std::array<unsigned char, 256>;

// Windows-1252 letters to lower case; everything else stays as it is.
constexpr Table makeCaseFold() {
    Table t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<unsigned char>(c);
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        t[c] = static_cast<unsigned char>(c + 32);
    }
    for (int c = 0xC0; c <= 0xDE; ++c) {
        if (c != 0xD7) {  // the multiplication sign has no lower case
            t[c] = static_cast<unsigned char>(c + 32);
        }
    }
    t[0x8A] = 0x9A;  // S caron
    t[0x8C] = 0x9C;  // OE
    t[0x8E] = 0x9E;  // Z caron
    t[0x9F] = 0xFF;  // Y diaeresis
    return t;
}

// Lower-case Windows-1252 letters to the plain letter they are written on.
constexpr unsigned char baseLetter(unsigned char c) {
    if (c >= 0xE0 && c <= 0xE6) {
        return 'a';  // a with accents, and ae
    }
    if (c >= 0xE8 && c <= 0xEB) {
        return 'e';
    }
    if (c >= 0xEC && c <= 0xEF) {
        return 'i';
    }
    if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8 || c == 0x9C) {
        return 'o';  // o with accents, o slash, oe
    }
    if (c >= 0xF9 && c <= 0xFC) {
        return 'u';
    }
    switch (c) {
        case 0xE7:
            return 'c';
        case 0xF0:
            return 'd';  // eth
        case 0xF1:
            return 'n';
        case 0xFD:
        case 0xFF:
            return 'y';
        case 0xFE:
            return 't';  // thorn
        case 0xDF:
            return 's';  // sharp s
        case 0x9A:
            return 's';
        case 0x9E:
            return 'z';
        default:
            return c;
    }
}

constexpr Table makeBaseFold() {
    constexpr Table lower = makeCaseFold();
    Table t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = baseLetter(lower[c]);
    }
    return t;
}

constexpr Table CaseFold = makeCaseFold();
constexpr Table BaseFold = makeBaseFold();

static_assert(BaseFold['A'] == 'a' && BaseFold[0xC9] == 'e' && BaseFold[0x8A] == 's');
static_assert(CaseFold[0xC9] == 0xE9 && CaseFold[0xD7] == 0xD7 && CaseFold[0x9F] == 0xFF);

}  // namespace

int collate(std::string_view a, std::string_view b) {
    const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();

    // Sorted neighbours and duplicates share long runs of identical bytes: skip them a word
    // at a time.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, pa + i, 8);
        std::memcpy(&y, pb + i, 8);
        if (x != y) {
            break;
        }
    }
    std::size_t firstDifference = n;
    for (; i < n; ++i) {
        const unsigned char x = pa[i];
        const unsigned char y = pb[i];
        if (x != y) {
            const int d = BaseFold[x] - BaseFold[y];
            if (d != 0) {
                return d;
            }
            if (firstDifference == n) {
                firstDifference = i;
            }
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    // Same letters: accents break the tie, case never does.
    for (i = firstDifference; i < n; ++i) {
        const int d = CaseFold[pa[i]] - CaseFold[pb[i]];
        if (d != 0) {
            return d;
        }
    }
    return 0;
}

std::uint64_t collationPrefix(std::string_view a) {
    // Missing bytes count as 0, below every folded byte but NUL, so a shorter text sorts
    // first as collate has it; a NUL makes the prefixes equal and collate decides.
    std::uint64_t key = 0;
    const std::size_t n = a.size() < 8 ? a.size() : 8;
    for (std::size_t i = 0; i < n; ++i) {
        key |= static_cast<std::uint64_t>(BaseFold[static_cast<unsigned char>(a[i])])
               << (56 - 8 * i);
    }
    return key;
}

}  // namespace korvani
