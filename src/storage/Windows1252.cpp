/*
 * Converts between Windows-1252 bytes, Unicode characters and UTF-8. decodeUtf8 checks and decodes
 * one sequence, fromUnicode finds the byte for a character, and fromUtf8 runs the two along a
 * string.
 */
#include "storage/Windows1252.h"

#include <array>
#include <cstddef>

namespace korvani::Windows1252 {
namespace {

// 0x80-0x9F; the rest of the code page is Latin-1.
constexpr std::array<char32_t, 32> HighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& out) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    // C0 and C1 could only begin overlong forms, and leads above F4 only values past 0x10FFFF, so
    // they are refused at once.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (b & 0x3Fu);
    }
    // Overlong forms of three and four bytes show only in the value: E0 80 AF decodes to 0x2F,
    // which is below 0x800. out is set only after this check passes.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    out = value;
    return length;
}

char32_t toUnicode(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? HighTable[byte - 0x80] : char32_t{byte};
}

int fromUnicode(char32_t c) {
    // Characters 0x80 to 0x9F go on to the table, where just the five undefined positions hold
    // their own value; U+0085, for one, gives -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<int>(c);
    }
    for (std::size_t i = 0; i < HighTable.size(); ++i) {
        if (HighTable[i] == c) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

std::string fromUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(text, i, c);
        if (length == 0) {
            // Only one byte is passed over, so a valid sequence right after a bad byte is still
            // found.
            out.push_back(text[i]);
            ++i;
            continue;
        }
        // E2 82 AC decodes to 0x20AC, the first table entry, and becomes the single byte 0x80.
        const int byte = fromUnicode(c);
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
        i += length;
    }
    return out;
}

}  // namespace korvani::Windows1252
